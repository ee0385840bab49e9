#pragma once

#include "platform/installer/installer_launcher.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

#include <windows.h>

// The operating system's check of a file's code signature (WinVerifyTrust,
// the whole chain checked against revocation): its status, ERROR_SUCCESS
// when the file is signed and trusted. `file` is the open file.
using TrustCheck = std::function<LONG(const std::wstring &path, HANDLE file)>;
LONG checkFileTrust(const std::wstring &path, HANDLE file);

// Fetching revocation data can block WinVerifyTrust for many seconds, so the
// check runs on a one-off worker thread while the caller awaits its status:
// the one exception to the client's one-thread rule, for a blocking system
// call that touches no object of ours. The thread holds its own reference
// to the file handle (closed when the last holder lets go), so a caller that
// is gone before the check ends leaves nothing dangling.
QCoro::Task<LONG> checkTrustOffThread(std::wstring path, std::shared_ptr<void> file, TrustCheck check);

// The Windows launcher with the given check (the system's by default).
std::unique_ptr<InstallerLauncher> createWinInstallerLauncher(TrustCheck check = checkFileTrust);
