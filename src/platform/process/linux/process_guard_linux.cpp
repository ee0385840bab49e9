#include "platform/process/process_guard.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void ProcessGuard::prepare(QProcess &process)
{
    const pid_t parent = getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the request took effect.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

void ProcessGuard::adopt(QProcess &)
{
    // Nothing to do after start on Linux.
}
