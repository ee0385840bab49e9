#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// The benchmarks drive the client from outside its event loop: they run it
// for a while, or until what they wait for holds, checking every `stepMs`.

inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int stepMs = 5)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        runEventLoopFor(stepMs);
    return condition();
}
