#pragma once

class QProcess;

// Ties child processes to the client's lifetime so none outlives it.
// Linux: the child asks the kernel for SIGKILL when its parent dies.
// Windows: every child is assigned to one job object that kills its members
// when the client's last handle to it closes (that is, when the client ends).
class ProcessGuard {
public:
    // Call before QProcess::start().
    static void prepare(QProcess &process);
    // Call once the process has started.
    static void adopt(QProcess &process);
};
