/*
 * Runs one short command through QProcess, with standard input empty and the two output channels
 * kept apart. A relative program path is rejected before anything starts. Otherwise ProcessGuard
 * prepares the process before start and adopts it after. The start and the run share one timeoutMs
 * budget, measured from just before start.
 */
#include "platform/process/command_runner.h"

#include "platform/async/signal_wait.h"
#include "platform/process/process_guard.h"
#include "platform/process/process_start.h"

#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <memory>

namespace {
// How long to wait for finished after kill(). The result is built whether or not that signal
// arrives.
constexpr int killWaitMs = 5000;
}

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments, int timeoutMs)
{
    CommandResult result;
    if (!QDir::isAbsolutePath(program)) {
        result.failedToStart = true;
        result.errorText = QStringLiteral("program path is not absolute: ") + program;
        co_return result;
    }

    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(program);
    process->setArguments(arguments);
    ProcessGuard::prepare(*process);

    QElapsedTimer clock;
    clock.start();
    process->start(QIODevice::ReadOnly);
    if (!co_await awaitProcessStart(process.get(), timeoutMs)) {
        result.failedToStart = true;
        result.errorText = process->errorString();
        // A start that timed out may leave the process still starting, so it is killed before the
        // result is returned.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            co_await waitForSignal(process.get(), &QProcess::finished, std::chrono::milliseconds(killWaitMs));
        }
        co_return result;
    }
    ProcessGuard::adopt(*process);

    // A fast command may have ended already while we waited for the start.
    if (process->state() != QProcess::NotRunning) {
        // The run gets only what the start left of timeoutMs. For example, 15000 ms with 400 ms
        // spent starting leaves 14600 ms; the clamp keeps this at 0 once the start used up
        // everything.
        const qint64 left = qMax<qint64>(0, timeoutMs - clock.elapsed());
        co_await waitForSignal(process.get(), &QProcess::finished, std::chrono::milliseconds(left));
    }
    if (process->state() != QProcess::NotRunning) {
        result.timedOut = true;
        result.errorText = QStringLiteral("command did not finish within %1 ms").arg(timeoutMs);
        process->kill();
        co_await waitForSignal(process.get(), &QProcess::finished, std::chrono::milliseconds(killWaitMs));
    }
    result.exitCode = process->exitCode();
    result.exitStatus = process->exitStatus();
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}
