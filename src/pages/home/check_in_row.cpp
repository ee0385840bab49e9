/*
 * Shows the daily check-in as one of three states: a spinner while a request runs, a done label,
 * or the check-in button. The two flags _loading and _checkedIn hold the state, and refresh() maps
 * them to visibility, so it must run after each change to them. _doCheckIn calls the panel
 * adapter's checkIn. A success, or a failure whose text mentions check-in, marks the row as
 * checked in.
 */
#include "pages/home/check_in_row.h"

#include "pages/error_text.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

_CheckInRow::_CheckInRow(Container *container, QWidget *parent) : QWidget(parent), m_container(container)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    row->addWidget(new PlainLabel(QStringLiteral("▦ 每日签到"), this));
    row->addStretch(1);
    m_spinner = new PlainLabel(QStringLiteral("⟳"), this);
    row->addWidget(m_spinner);
    m_done = new PlainLabel(QStringLiteral("✔ 已签到"), this);
    m_done->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(StatusColors::green().name()));
    row->addWidget(m_done);
    m_button = new QPushButton(QStringLiteral("签到"), this);
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this,
            [this] { detachTask(_doCheckIn(), lcUi(), QStringLiteral("[ui] check in row doCheckIn")); });
    refresh();
}

void _CheckInRow::refresh()
{
    // Exactly one widget shows: loading gives the spinner, else checked in gives the done label,
    // else the button.
    m_spinner->setVisible(_loading);
    m_done->setVisible(!_loading && _checkedIn);
    m_button->setVisible(!_loading && !_checkedIn);
}

QCoro::Task<void> _CheckInRow::_doCheckIn()
{
    // A second press while a request runs does nothing.
    if (_loading)
        co_return;
    // Taken before the await so that the code after it can tell whether the row still exists.
    ScreenGuard guard(this);
    _loading = true;
    refresh();
    QString message;
    std::exception_ptr failure;
    try {
        message = co_await m_container->read(panelAdapterProvider)->checkIn();
    } catch (...) {
        failure = std::current_exception();
    }
    // The row was destroyed while waiting; its flags and widgets are gone.
    if (!guard)
        co_return;
    if (!failure) {
        _checkedIn = true;
        Snackbar::show(this, message);
    } else {
        const QString text = ErrorText::plain(failure);
        // "今日已签到" and the like: the check-in is done, only not now.
        if (text.contains(QStringLiteral("签到"))) {
            _checkedIn = true;
            Snackbar::show(this, text);
        } else {
            Snackbar::show(this, text, SnackKind::error);
        }
    }
    // Loading is cleared on both the success and the failure path once the row is known to still
    // exist.
    _loading = false;
    refresh();
}
