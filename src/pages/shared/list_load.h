#pragma once

#include "panel/adapters/panel_adapter.h"
#include "widgets/screen_guard.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

// What a page shows of the one list (or record) it loads from the panel:
// whether a load runs, the last value, the last load's failure.
template <typename T> struct ListLoad {
    bool loading = true;
    std::optional<T> value;
    std::exception_ptr error;
    quint64 generation = 0;
};

// Loads `state` with `fetch` (called with the panel adapter; it returns the
// request's task). `show` redraws the page: once as the load starts, once
// with its answer. Only the newest load's answer is taken, and nothing is
// touched once `page` is gone; a failure keeps the last value (the page
// shows the failure instead).
template <typename T>
QCoro::Task<void> loadList(QWidget *page, ListLoad<T> *state, std::shared_ptr<PanelAdapter> panel,
                           std::function<QCoro::Task<T>(PanelAdapter &)> fetch, std::function<void()> show)
{
    ScreenGuard guard(page);
    const quint64 generation = ++state->generation;
    state->loading = true;
    state->error = nullptr;
    show();
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value = co_await fetch(*panel);
    } catch (...) {
        error = std::current_exception();
    }
    if (!guard || generation != state->generation)
        co_return;
    state->loading = false;
    state->error = error;
    if (value)
        state->value = std::move(value);
    show();
}

// Puts `body` in `scroll` in place of the body it had (deleted later: a
// button of the old body may be the one whose press led here).
void swapScrollBody(QScrollArea *scroll, QWidget *body);
