#pragma once

class QProcess;

// Ties child processes to the client's lifetime so none outlives it.
// Linux: the child asks the kernel for SIGKILL when its parent dies; it leads
// a process group of its own and carries a mark in its environment that
// every descendant inherits, so endDescendants() finds them all, also one
// that started a session of its own (the parent-death signal reaches only
// the direct child).
// Windows: every child is made inside one job object that kills its members
// when the client's last handle to it closes (that is, when the client ends);
// made inside, not assigned after its start, so nothing the child starts
// early escapes the job.
class ProcessGuard {
public:
    // Call before QProcess::start() (on Windows it sets the process object's
    // CreateProcess modifier).
    static void prepare(QProcess &process);
    // Call once the process has started: on Windows a process the system
    // would not make inside the job is assigned to it now.
    static void adopt(QProcess &process);
    // Ends (SIGKILL) every process left of the tree `process` started: its
    // process group and whatever of this user carries its mark. Call once
    // the process itself has ended or is being killed. Windows: nothing
    // here (the job object ends them with the client).
    static void endDescendants(QProcess &process);
};
