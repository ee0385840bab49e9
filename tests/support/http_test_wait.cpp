/*
 * Runs a QCoro HTTP task to completion synchronously for tests. collect awaits the task and stores
 * its response or exception in a shared HttpOutcome; awaitHttp starts collect and, if it has not
 * finished at once, spins a local event loop that collect quits or a timer ends.
 */
#include "support/http_test_wait.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {
QCoro::Task<> collect(QCoro::Task<HttpResponse> task, std::shared_ptr<HttpOutcome> outcome,
                      std::shared_ptr<QEventLoop *> loop)
{
    try {
        outcome->response = co_await std::move(task);
    } catch (const HttpError &e) {
        outcome->error = e;
    } catch (const std::exception &e) {
        outcome->otherError = QString::fromUtf8(e.what());
    } catch (...) {
        outcome->otherError = QStringLiteral("unknown exception");
    }
    outcome->finished = true;
    // The pointer is null before the loop exists and after the wait ends, so quit only reaches a
    // live loop.
    if (*loop)
        (*loop)->quit();
}
} // namespace

HttpOutcome awaitHttp(QCoro::Task<HttpResponse> task, int timeoutMs)
{
    auto outcome = std::make_shared<HttpOutcome>();
    auto loopRef = std::make_shared<QEventLoop *>(nullptr);
    // collect starts running here and may already be finished when it returns, so the loop is
    // skipped.
    collect(std::move(task), outcome, loopRef);
    if (!outcome->finished) {
        QEventLoop loop;
        *loopRef = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        *loopRef = nullptr;
    }
    // On timeout the coroutine keeps running; the shared outcome lets its later writes land in
    // memory that still exists.
    if (!outcome->finished)
        outcome->otherError = QStringLiteral("test wait timed out");
    return *outcome;
}
