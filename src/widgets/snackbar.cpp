/*
 * Shows short messages one at a time in a bar at the bottom centre of a window, with one bar per
 * window found by its object name. show and showWithAction queue an Entry; showNext takes the next
 * one, sets its text, buttons and colours, places and raises the bar and starts its timer; dismiss
 * hides it, emits finished and moves on. An entry with no duration waits for the user behind a
 * close button and gives way as soon as another entry arrives. An event filter on the window
 * places the bar again on resize.
 */
#include "widgets/snackbar.h"
#include "widgets/plain_label.h"

#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
// Marks the window's bar, so of() finds it and the style sheet selects only it.
const char kHostName[] = "_orvexSnackbar";
} // namespace

Snackbar::Snackbar(QWidget *window)
    : QFrame(window), m_label(new PlainLabel(this)), m_action(new QPushButton(this)),
      m_close(new QPushButton(QStringLiteral("✕"), this))
{
    setObjectName(QLatin1String(kHostName));
    setAttribute(Qt::WA_StyledBackground);
    m_label->setWordWrap(true);
    m_action->setObjectName(QStringLiteral("snackAction"));
    m_close->setObjectName(QStringLiteral("snackClose"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    // Both buttons start hidden; showNext shows each as the entry needs.
    for (QPushButton *b : {m_action, m_close}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 12, 14);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_action);
    layout->addWidget(m_close);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Snackbar::dismiss);
    connect(m_close, &QPushButton::clicked, this, &Snackbar::dismiss);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Copied before dismiss, whose showNext overwrites m_current with the next entry.
        const std::function<void()> action = m_current.action;
        dismiss();
        if (action)
            action();
    });
    window->installEventFilter(this);
    // Hidden until its first entry.
    hide();
}

Snackbar *Snackbar::of(QWidget *from)
{
    if (!from)
        return nullptr;
    return from->window()->findChild<Snackbar *>(QLatin1String(kHostName), Qt::FindDirectChildrenOnly);
}

void Snackbar::show(QWidget *from, const QString &text, SnackKind kind, int durationMs)
{
    if (!from)
        return;
    Snackbar *host = of(from);
    // Made on the first message for that window.
    if (!host)
        host = new Snackbar(from->window());
    // A zero or negative duration becomes kDefaultDurationMs, so only showWithAction queues
    // entries that wait for the user.
    host->enqueue({text, kind, durationMs > 0 ? durationMs : kDefaultDurationMs, {}, {}});
}

void Snackbar::showWithAction(QWidget *from, const QString &text, const QString &actionLabel,
                              std::function<void()> action)
{
    if (!from)
        return;
    Snackbar *host = of(from);
    if (!host)
        host = new Snackbar(from->window());
    host->enqueue({text, SnackKind::plain, 0, actionLabel, std::move(action)});
}

void Snackbar::dismiss()
{
    if (!m_showing)
        return;
    m_timer.stop();
    // Kept before m_current can change: a finished handler may queue and show another entry.
    const QString text = m_current.text;
    // Cleared before finished is emitted, so an entry queued by a handler is shown at once by
    // enqueue.
    m_showing = false;
    hide();
    Q_EMIT finished(text);
    showNext();
}

QString Snackbar::currentText() const { return m_showing ? m_current.text : QString(); }

void Snackbar::enqueue(const Entry &entry)
{
    m_queue.enqueue(entry);
    if (!m_showing)
        showNext();
    else if (m_current.durationMs == 0)
        dismiss(); // one that waits for the user gives way at once
}

void Snackbar::showNext()
{
    // One that waits for the user and already has a newer one behind it is
    // passed over: the newer one would replace it at once anyway.
    while (m_queue.size() > 1 && m_queue.head().durationMs == 0)
        m_queue.dequeue();
    if (m_queue.isEmpty())
        return;
    m_current = m_queue.dequeue();
    m_showing = true;
    m_label->setText(m_current.text);
    m_action->setText(m_current.actionLabel);
    m_action->setVisible(!m_current.actionLabel.isEmpty());
    // Only an entry that waits for the user gets the close button.
    m_close->setVisible(m_current.durationMs == 0);
    applyColours();
    place();
    QFrame::show();
    raise();
    // A timed entry dismisses itself when the timer runs out.
    if (m_current.durationMs > 0)
        m_timer.start(m_current.durationMs);
    Q_EMIT shown(m_current.text);
}

void Snackbar::applyColours()
{
    // Colours are read from the theme each time an entry shows: the inverse surface, or error or
    // success colours by kind.
    const ColorScheme &cs = Theme::scheme();
    QColor bg = cs.inverseSurface;
    QColor fg = cs.onInverseSurface;
    if (m_current.kind == SnackKind::error) {
        bg = cs.error;
        fg = cs.onError;
    } else if (m_current.kind == SnackKind::success) {
        bg = StatusColors::green();
        fg = Qt::white;
    }
    setStyleSheet(QStringLiteral("#%1 { background-color: %2; border-radius: 8px; } QLabel { color: %3; }"
                                 " QPushButton { color: %4; border: none; padding: 4px 8px; font-weight: 600; }")
                      .arg(QLatin1String(kHostName), bg.name(), fg.name(), cs.inversePrimary.name()));
}

void Snackbar::place()
{
    QWidget *window = parentWidget();
    // Example: a window 400 wide gives a bar 368 wide, one 800 wide gives 560, centred at x 120
    // and 16 above the bottom; the height is at least 48.
    const int width = qMin(kMaxWidth, window->width() - 2 * kMargin);
    const int height = qMax(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
}

bool Snackbar::eventFilter(QObject *watched, QEvent *event)
{
    // Only while shown; showNext places the bar anew before showing it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_showing)
        place();
    return QFrame::eventFilter(watched, event);
}
