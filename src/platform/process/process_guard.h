#pragma once

class QProcess;

// Ties child processes to the client's lifetime so none outlives it.
// Linux: the child asks the kernel for SIGKILL when its parent dies; it leads
// a process group of its own and carries a mark in its environment that
// every descendant inherits, so endDescendants() finds them all, also one
// that started a session of its own (the parent-death signal reaches only
// the direct child).
// Windows: every child is assigned to one job object that kills its members
// when the client's last handle to it closes (that is, when the client ends).
class ProcessGuard {
public:
    // Call before QProcess::start().
    static void prepare(QProcess &process);
    // Call once the process has started.
    static void adopt(QProcess &process);
    // Ends (SIGKILL) every process left of the tree `process` started: its
    // process group and whatever of this user carries its mark. Call once
    // the process itself has ended or is being killed. Windows: nothing
    // here (the job object ends them with the client).
    static void endDescendants(QProcess &process);
};
