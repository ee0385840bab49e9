#include "platform/process/process_guard.h"

#include "platform/logging/log_categories.h"

#include <QProcess>

#include <windows.h>

namespace {

// One job for the whole run. Its handle is never closed by us: Windows closes
// it when the client ends, however it ends, and then kills every member.
HANDLE clientJob()
{
    static HANDLE job = [] {
        HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
        if (!handle) {
            qCDebug(lcProcess) << "[process] CreateJobObject failed:" << ::GetLastError();
            return HANDLE(nullptr);
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &info, sizeof info))
            qCDebug(lcProcess) << "[process] SetInformationJobObject failed:" << ::GetLastError();
        return handle;
    }();
    return job;
}

} // namespace

void ProcessGuard::prepare(QProcess &)
{
    // The process is assigned to the job once it exists (adopt).
}

void ProcessGuard::adopt(QProcess &process)
{
    HANDLE job = clientJob();
    const qint64 pid = process.processId();
    if (!job || pid <= 0)
        return;
    HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!child) {
        qCDebug(lcProcess) << "[process] OpenProcess failed:" << ::GetLastError();
        return;
    }
    if (!::AssignProcessToJobObject(job, child))
        qCDebug(lcProcess) << "[process] AssignProcessToJobObject failed:" << ::GetLastError();
    ::CloseHandle(child);
}
