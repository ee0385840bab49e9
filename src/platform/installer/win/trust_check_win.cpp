/*
 * Runs the operating system's signature check on an open file and hands back its status as
 * something a coroutine can await. checkFileTrust builds the WinVerifyTrust request for one file
 * by path and handle. checkTrustOffThread runs any TrustCheck on a detached thread and passes its
 * status back through a future, which the caller's coroutine awaits.
 */
#include "platform/installer/win/trust_check_win.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <softpub.h>
#include <wintrust.h>

#include <thread>

LONG checkFileTrust(const std::wstring &path, HANDLE file)
{
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // The whole chain is checked against revocation (the root excepted).
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(nullptr, &action, &data);
    // The verify call leaves provider state open in data; a second call with the close action
    // releases it, and its own result is dropped so the verify status is what returns.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(nullptr, &action, &data);
    return status;
}

QCoro::Task<LONG> checkTrustOffThread(std::wstring path, std::shared_ptr<void> file, TrustCheck check)
{
    QPromise<LONG> promise;
    QFuture<LONG> status = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), path = std::move(path), file, check = std::move(check)]() mutable {
        LONG result = LONG(TRUST_E_FAIL);
        try {
            result = check(path, file.get());
        } catch (...) {
            // A failed check is a refusal.
        }
        promise.addResult(result);
        promise.finish();
    }).detach();
    co_return co_await status;
}
