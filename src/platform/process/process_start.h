#pragma once

#include <QCoro/QCoroTask>

class QProcess;

// Completes once a QProcess on which start() was called has either started
// (true) or failed to start (false), or after timeoutMs (false). The outcome
// may already be known when start() returns; both cases are handled.
QCoro::Task<bool> awaitProcessStart(QProcess *process, int timeoutMs);
