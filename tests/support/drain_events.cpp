#include "support/drain_events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

void drainEvents()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher)
        return;
    // Idle means several rounds in a row with nothing to do; the bound only
    // keeps a busy loop (a timer that keeps firing) from holding the test.
    QElapsedTimer clock;
    clock.start();
    int idleRounds = 0;
    while (idleRounds < 3 && clock.elapsed() < 2000) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool worked = dispatcher->processEvents(QEventLoop::AllEvents);
        idleRounds = worked ? 0 : idleRounds + 1;
    }
}
