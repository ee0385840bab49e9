/*
 * Funnels release requests into one shared single-shot timer, so a burst of calls trims the heap
 * only once.
 */
#include "platform/memory/freed_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

void FreedMemory::releaseSoon(std::chrono::milliseconds delay)
{
    static QPointer<QTimer> timer;
    if (!timer) {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [] { release(); });
    }
    // Restarting a running timer moves its deadline, so only the last call's delay counts.
    timer->start(delay);
}
