/*
 * Shows one support ticket as a chat: a header with the title and a status chip, a scrolling list
 * of message bubbles, and a reply bar when the status allows replies. The page starts from the
 * Ticket it was given and loads the detail through the panel adapter into m_load. Each load-state
 * change rebuilds the whole message list. A successful arrival also refreshes the header from
 * shownTicket() and slides the list to the newest message. A sent reply clears the field and
 * reloads, and a ScreenGuard stops widget access once the page is gone.
 */
#include "pages/ticket/ticket_detail_page.h"

#include "pages/error_text.h"
#include "pages/ticket/ticket_labels.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/action_button.h"
#include "widgets/app_bar.h"
#include "widgets/centred_column.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The avatar's diameter in px; both the bubble's avatar-side offset and the time label's indent
// are derived from it.
constexpr int kAvatar = 30;
constexpr double kRadius = 16;
constexpr double kTightRadius = 4;
constexpr int kTextMax = 360; // fits beside the avatar in the narrowest window

// The rounded bubble; the bottom corner on the writer's side is tighter.
class _Bubble : public QWidget {
public:
    // Staff bubbles fill with surfaceVariant and the user's own bubbles with primaryContainer; the
    // text colours match each fill.
    _Bubble(const QString &text, bool fromStaff, QWidget *parent) : QWidget(parent), m_fromStaff(fromStaff)
    {
        const ColorScheme &cs = Theme::scheme();
        m_fill = fromStaff ? cs.surfaceVariant : cs.primaryContainer;
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(14, 10, 14, 10);
        auto *label = new PlainLabel(text, this);
        label->setObjectName(QStringLiteral("bubbleText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;")
                                 .arg((fromStaff ? cs.onSurface : cs.onPrimaryContainer).name()));
        // As wide as its longest line, wrapping only past kTextMax.
        int widest = 0;
        // The text is measured with a 14px font to match the style sheet's font-size, which the
        // label's own font does not yet reflect.
        QFont f = label->font();
        f.setPixelSize(14);
        const QFontMetrics fm(f);
        for (const QString &line : text.split(QLatin1Char('\n')))
            widest = qMax(widest, fm.horizontalAdvance(line));
        // The 2px slack keeps the longest line from wrapping: a 100px line gives a minimum of 102,
        // while a 500px line is capped at 360 and wraps.
        label->setMinimumWidth(qMin(widest + 2, kTextMax));
        label->setMaximumWidth(kTextMax);
        col->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The top corners always use kRadius. The tight corner is bottom-left for staff, where
        // their avatar sits, and bottom-right for the user's own messages.
        const double bl = m_fromStaff ? kTightRadius : kRadius;
        const double br = m_fromStaff ? kRadius : kTightRadius;
        QPainterPath path;
        path.moveTo(r.left() + kRadius, r.top());
        path.lineTo(r.right() - kRadius, r.top());
        // Each corner is a quadratic curve through the rectangle's corner point, an approximation
        // of a round arc.
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + kRadius));
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
        path.lineTo(r.left(), r.top() + kRadius);
        path.quadTo(r.topLeft(), QPointF(r.left() + kRadius, r.top()));
        p.fillPath(path, m_fill);
    }

private:
    bool m_fromStaff;
    QColor m_fill;
};

// `parent` must not be null: its device pixel ratio is read for the icon. The staff icon sits on
// primary at 12% alpha, the user's icon on secondaryContainer, and the radius of half of kAvatar
// makes the label a circle.
QLabel *avatar(bool fromStaff, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *a = new PlainLabel(parent);
    a->setObjectName(fromStaff ? QStringLiteral("staffAvatar") : QStringLiteral("ownAvatar"));
    a->setFixedSize(kAvatar, kAvatar);
    a->setAlignment(Qt::AlignCenter);
    const QColor icon = fromStaff ? cs.primary : cs.onSecondaryContainer;
    a->setPixmap(LineIcon::pixmap(fromStaff ? LineIconKind::supportAgent : LineIconKind::person, icon, 18,
                                  parent->devicePixelRatioF()));
    QColor bg = fromStaff ? cs.primary : cs.secondaryContainer;
    if (fromStaff)
        bg.setAlphaF(0.12);
    a->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(bg.name(QColor::HexArgb)).arg(kAvatar / 2));
    return a;
}

} // namespace

// Staff rows run avatar, bubble, stretch; the user's rows are mirrored. The avatar is
// bottom-aligned so it sits beside the bubble's tight corner.
_BubbleItem::_BubbleItem(const TicketMessage &message, QWidget *parent) : QWidget(parent), m_message(message)
{
    setObjectName(message.fromStaff ? QStringLiteral("staffBubble") : QStringLiteral("ownBubble"));
    const bool staff = message.fromStaff;
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *bubble = new _Bubble(message.content, staff, this);
    if (staff) {
        row->addWidget(avatar(true, this), 0, Qt::AlignBottom);
        row->addWidget(bubble);
        row->addStretch(1);
    } else {
        row->addStretch(1);
        row->addWidget(bubble);
        row->addWidget(avatar(false, this), 0, Qt::AlignBottom);
    }
    col->addLayout(row);
    // The time label exists only when TicketLabels::messageTime yields a text. Its indent of
    // kAvatar + 8 (the avatar plus the row spacing) lines it up with the bubble's edge.
    if (const auto time = TicketLabels::messageTime(message.createdAt)) {
        auto *t = new PlainLabel(*time, this);
        t->setObjectName(QStringLiteral("messageTime"));
        t->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::scheme().onSurfaceVariant.name()));
        t->setAlignment(staff ? Qt::AlignLeft : Qt::AlignRight);
        t->setContentsMargins(staff ? kAvatar + 8 : 0, 0, staff ? 0 : kAvatar + 8, 0);
        col->addWidget(t);
    }
}

TicketDetailPage::TicketDetailPage(Ticket ticket, QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current()), m_ticket(std::move(ticket))
{
    setObjectName(QStringLiteral("ticketDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme &cs = Theme::scheme();
    setStyleSheet(QStringLiteral("#ticketDetailPage { background: %1; }").arg(cs.background.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_bar = new AppBar(m_ticket.title, AppBar::Leading::back, this);
    col->addWidget(m_bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("messageList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    col->addWidget(m_scroll, 1);
    // Pulling the list down starts another detached load.
    PullToRefresh::attach(
        m_scroll, [this] { detachTask(_loadDetail(), lcUi(), QStringLiteral("[ui] ticket detail page loadDetail")); });

    m_replyBar = new QWidget(this);
    m_replyBar->setObjectName(QStringLiteral("replyBar"));
    m_replyBar->setAttribute(Qt::WA_StyledBackground);
    m_replyBar->setStyleSheet(QStringLiteral("#replyBar { background: %1; border-top: 1px solid %2; }")
                                  .arg(cs.surface.name(), cs.outlineVariant.name()));
    auto *bar = new QHBoxLayout(m_replyBar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    m_field = new QPlainTextEdit(m_replyBar);
    m_field->setObjectName(QStringLiteral("replyField"));
    m_field->setPlaceholderText(QStringLiteral("输入回复内容…"));
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 18px; padding: 4px 10px; "
                       "background: %2; color: %3; }")
            .arg(cs.outline.name(), cs.surface.name(), cs.onSurface.name()));
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_field, &QPlainTextEdit::textChanged, this, &TicketDetailPage::fitField);
    bar->addWidget(m_field, 1);
    m_send = new QToolButton(m_replyBar);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setToolTip(QStringLiteral("发送"));
    m_send->setAccessibleName(QStringLiteral("发送"));
    m_send->setFixedSize(44, 44);
    m_send->setIcon(LineIcon::icon(LineIconKind::send, cs.onPrimary, 20));
    m_send->setIconSize(QSize(20, 20));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 22px; }").arg(cs.primary.name()));
    // The click starts _sendReply detached; a send already running makes it return at once.
    connect(m_send, &QToolButton::clicked, this,
            [this] { detachTask(_sendReply(), lcUi(), QStringLiteral("[ui] ticket detail page sendReply")); });
    bar->addWidget(m_send, 0, Qt::AlignBottom);
    // The spinner has the send button's 44x44 size so the bar does not shift when the two swap
    // during a send.
    m_sendSpinner = new Spinner(24, m_replyBar);
    m_sendSpinner->setFixedSize(44, 44);
    m_sendSpinner->hide();
    bar->addWidget(m_sendSpinner, 0, Qt::AlignBottom);
    col->addWidget(m_replyBar);
    // Sizes the empty field to one line before any text changes.
    fitField();

    // The animation only runs 0 to 1. Each frame interpolates from the stored "from" position to a
    // target recomputed that frame, so the slide follows layout changes while it runs.
    m_slide.setDuration(kScrollMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        QScrollBar *scroll = m_scroll->verticalScrollBar();
        const int from = m_slide.property("from").toInt();
        scroll->setValue(from + int((newestScrollTarget() - from) * v.toDouble()));
    });
    // The last frame snaps to the exact target, in case the final interpolated value rounded short
    // of it.
    connect(&m_slide, &QVariantAnimation::finished, this,
            [this] { m_scroll->verticalScrollBar()->setValue(newestScrollTarget()); });

    // Shows the header and list from the ticket passed in before the detail arrives.
    rebuildHeader();
    _buildMessageList();
    detachTask(_loadDetail(), lcUi(), QStringLiteral("[ui] ticket detail page load"));
}

// QPlainTextEdit's document layout reports its height in lines, not pixels. The extra 20px covers
// padding and border: three lines at 18px spacing give 74.
void TicketDetailPage::fitField()
{
    // One to four lines high; past four it scrolls.
    const int lines = qBound(1, int(m_field->document()->documentLayout()->documentSize().height()), 4);
    m_field->setFixedHeight(m_field->fontMetrics().lineSpacing() * lines + 20);
}

void TicketDetailPage::rebuildHeader()
{
    const Ticket &shown = shownTicket();
    m_bar->setTitle(shown.title);
    // The old chip is deleted before the new one is added, so the bar holds one chip; deleting a
    // null m_chip does nothing.
    delete m_chip;
    m_chip = TicketLabels::statusChip(shown.status, nullptr);
    m_bar->addTrailing(m_chip);
    m_replyBar->setVisible(TicketLabels::showsReplyBar(shown.status));
}

// Only the id is captured, so the request lambda does not depend on the page. loadList updates
// m_load and calls the callback each time its state changes.
QCoro::Task<void> TicketDetailPage::_loadDetail()
{
    const std::int64_t id = m_ticket.id;
    co_await loadList<Ticket>(
        this, &m_load, m_container->read(panelAdapterProvider),
        [id](PanelAdapter &panel) { return panel.getTicketDetail(id); },
        [this] {
            // "Arrived" means the load finished without an error; only then do the header and the
            // scroll change. The list is rebuilt in every state, so the spinner or the error also
            // show.
            const bool arrived = !m_load.loading && !m_load.error;
            if (arrived)
                rebuildHeader();
            _buildMessageList();
            if (arrived)
                _scrollToBottom();
        });
}

std::optional<QString> TicketDetailPage::errorText() const
{
    if (!m_load.error)
        return std::nullopt;
    return ErrorText::plain(m_load.error);
}

// Builds a new host each time and swaps it into the scroll area. m_bubbles is cleared first so it
// holds only this build's bubbles, in conversation order.
void TicketDetailPage::_buildMessageList()
{
    m_bubbles.clear();
    auto *host = new QWidget(m_scroll);
    host->setObjectName(QStringLiteral("messages"));
    QVBoxLayout *col = centredColumn(host, QMargins(16, 12, 16, 12), 14);
    QWidget *column = col->parentWidget();

    const QList<TicketMessage> messages =
        m_load.value ? TicketLabels::conversation(*m_load.value) : QList<TicketMessage>();
    // Loading is checked first, so a reload shows the spinner even while older messages are in
    // m_load.value; the error comes next, then the empty text.
    if (m_load.loading) {
        col->addStretch(1);
        col->addWidget(new Spinner(36, column), 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (const std::optional<QString> error = errorText()) {
        col->addStretch(1);
        auto *text = new PlainLabel(QStringLiteral("加载失败：") + *error, column);
        text->setObjectName(QStringLiteral("errorText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto *retry = new ActionButton(ButtonLook::filled, QStringLiteral("重试"), column);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this,
                [this] { detachTask(_loadDetail(), lcUi(), QStringLiteral("[ui] ticket detail page loadDetail")); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (messages.isEmpty()) {
        col->addStretch(1);
        auto *empty = new PlainLabel(QStringLiteral("暂无消息"), column);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::scheme().onSurfaceVariant.name()));
        col->addWidget(empty, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else {
        col->addStretch(1); // a short conversation sits at the bottom, above the reply bar
        for (const TicketMessage &m : messages) {
            auto *bubble = new _BubbleItem(m, column);
            m_bubbles << bubble;
            col->addWidget(bubble);
        }
    }
    swapScrollBody(m_scroll, host);
}

// Falls back to the very bottom when there is no newest message, when the newest is the last
// bubble, or when no list is shown.
int TicketDetailPage::newestScrollTarget() const
{
    QScrollBar *scroll = m_scroll->verticalScrollBar();
    const int newest = m_load.value ? TicketLabels::newestIndex(TicketLabels::conversation(*m_load.value)) : -1;
    // newestIndex indexes the same conversation list the bubbles were built from, so it can be
    // used directly as an index into m_bubbles.
    if (newest < 0 || newest >= m_bubbles.size() - 1 || !m_scroll->widget())
        return scroll->maximum();
    // A panel that lists the oldest first puts the newest higher up: the
    // list stops where that message's lower edge is in view.
    QWidget *bubble = m_bubbles.at(newest);
    const int bottom = bubble->mapTo(m_scroll->widget(), QPoint(0, bubble->height())).y();
    // The target puts that bubble's lower edge at the viewport's bottom: a bottom edge at 900 in a
    // 600px viewport gives 300, clamped to the scroll range.
    return qBound(0, bottom - m_scroll->viewport()->height(), scroll->maximum());
}

void TicketDetailPage::_scrollToBottom()
{
    // Deferred to the next event-loop pass so the new list is laid out and the scroll range is
    // real. A hidden list is not scrolled.
    QTimer::singleShot(0, this, [this] {
        if (!m_scroll->isVisible())
            return;
        // Stopping first restarts a slide in progress from wherever the list is now.
        m_slide.stop();
        m_slide.setProperty("from", m_scroll->verticalScrollBar()->value());
        m_slide.start();
    });
}

QCoro::Task<void> TicketDetailPage::_sendReply()
{
    // m_sending blocks a second send while one is in flight; a field that is empty once trimmed
    // sends nothing.
    if (m_sending)
        co_return;
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        co_return;
    ScreenGuard guard(this);
    m_sending = true;
    m_send->hide();
    m_sendSpinner->show();
    try {
        // The trimmed text is what gets posted. After each await the guard is checked, because the
        // page may have been destroyed meanwhile.
        co_await m_container->read(panelAdapterProvider)->replyTicket(m_ticket.id, text);
        if (!guard)
            co_return;
        // The field is only cleared after the post succeeds, so a failed send keeps the text for
        // another try.
        m_field->clear();
        co_await _loadDetail();
    } catch (...) {
        if (guard)
            Snackbar::show(this, ErrorText::plain(std::current_exception()), SnackKind::error);
    }
    if (!guard)
        co_return;
    // Reached after both success and failure, so the send button comes back either way while the
    // page exists.
    m_sending = false;
    m_sendSpinner->hide();
    m_send->show();
}
