#pragma once

#include <QObject>
#include <QPointer>

// Tells a coroutine, after each co_await, whether the screen that started it
// still exists. Take it by value at the top of the coroutine (it holds only a
// weak pointer) and test it before touching the screen:
//
//     ScreenGuard guard(this);
//     auto result = co_await adapter->checkIn();
//     if (!guard) co_return;   // the page was closed meanwhile
template <typename T = QObject> class ScreenGuard {
public:
    explicit ScreenGuard(T *screen) : m_screen(screen) {}
    bool alive() const { return !m_screen.isNull(); }
    explicit operator bool() const { return alive(); }
    T *get() const { return m_screen.data(); }
    T *operator->() const { return m_screen.data(); }

private:
    QPointer<T> m_screen;
};

template <typename T> ScreenGuard(T *) -> ScreenGuard<T>;
