/*
 * Shows the account's tickets as tappable cards and offers a bottom sheet for filing a new one.
 * The page keeps one load state: every reload, whether from a pull, the retry button, a closed
 * conversation or a created ticket, goes through _load, and each change redraws the whole scroll
 * body in rebuild. A card's tap pushes a TicketDetailPage onto the surrounding page stack. The
 * create sheet validates and submits the form itself and closes with true only after the panel
 * accepted the ticket; the page then reloads.
 */
#include "pages/ticket/ticket_list_page.h"

#include "pages/error_text.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_labels.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/action_button.h"
#include "widgets/app_bar.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/centred_column.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A themed secondary-text label; its size is in pixels and defaults to 13.
QLabel *muted(const QString &text, QWidget *parent, int px = 13)
{
    auto *l = new PlainLabel(text, parent);
    l->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(Theme::scheme().onSurfaceVariant.name()).arg(px));
    return l;
}

// "12 / 60" under a field.
QLabel *counter(QWidget *parent)
{
    auto *l = muted(QString(), parent, 12);
    l->setObjectName(QStringLiteral("counter"));
    l->setAlignment(Qt::AlignRight);
    return l;
}

// One style for both form fields, so the title line and the description box look alike.
QString fieldStyle(const ColorScheme &cs)
{
    return QStringLiteral("border: 1px solid %1; border-radius: 10px; padding: 8px 10px; background: %2; color: %3;")
        .arg(cs.outline.name(), cs.surface.name(), cs.onSurface.name());
}

} // namespace

// ---- card -------------------------------------------------------------------

_TicketCard::_TicketCard(const Ticket &ticket, QWidget *parent) : QWidget(parent), m_ticket(ticket)
{
    setObjectName(QStringLiteral("ticketCard"));
    // Without this attribute a plain QWidget subclass does not paint the stylesheet's background
    // and border.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(ticket.title);
    const ColorScheme &cs = Theme::scheme();
    setStyleSheet(QStringLiteral("#ticketCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg(cs.surface.name(), cs.outlineVariant.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 10, 12);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new ElidedLabel(ticket.title, this, 2);
    title->setObjectName(QStringLiteral("ticketTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    texts->addWidget(title);
    // The date row is left out entirely when the creation time is unknown, and the title then
    // stands alone.
    if (const auto date = TicketLabels::createdDate(ticket.createdAt)) {
        auto *d = muted(*date, this, 12);
        d->setObjectName(QStringLiteral("ticketDate"));
        texts->addWidget(d);
    }
    row->addLayout(texts, 1);
    row->addWidget(TicketLabels::statusChip(ticket.status, this), 0, Qt::AlignVCenter);
    auto *chevron = new PlainLabel(this);
    chevron->setPixmap(LineIcon::pixmap(LineIconKind::chevronRight, cs.onSurfaceVariant, 18, devicePixelRatioF()));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // Every label lets clicks through, so the release reaches the card itself wherever the user
    // taps on it.
    for (QLabel *l : findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _TicketCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release still inside the card counts as a tap. Pressing and then dragging off
    // the card before letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

// ---- page -------------------------------------------------------------------

TicketListPage::TicketListPage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    // The container argument may be null; the current global container is then used in its place.
    setObjectName(QStringLiteral("ticketListPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ticketListPage { background: %1; }").arg(Theme::scheme().background.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_bar = new AppBar(QStringLiteral("工单支持"), AppBar::Leading::back, this);
    col->addWidget(m_bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    col->addWidget(m_scroll, 1);
    // A pull starts the same load as the constructor, retry and reload paths do.
    PullToRefresh::attach(m_scroll,
                          [this] { detachTask(_load(), lcUi(), QStringLiteral("[ui] ticket list page load")); });

    const ColorScheme &cs = Theme::scheme();
    // The floating button is a direct child of the page and is kept out of the layout; placeFab
    // positions it by hand.
    m_fab = new QPushButton(QStringLiteral("提交工单"), this);
    m_fab->setObjectName(QStringLiteral("createTicket"));
    m_fab->setIcon(LineIcon::icon(LineIconKind::add, cs.onPrimaryContainer, 20));
    m_fab->setIconSize(QSize(20, 20));
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setFixedHeight(56);
    m_fab->setStyleSheet(
        QStringLiteral("QPushButton#createTicket { background: %1; color: %2; border: none; border-radius: 16px; "
                       "padding: 0 20px; font-size: 15px; font-weight: 600; }")
            .arg(cs.primaryContainer.name(), cs.onPrimaryContainer.name()));
    connect(m_fab, &QPushButton::clicked, this, [this] {
        detachTask(_showCreateSheet(), lcUi(), QStringLiteral("[ui] ticket list page showCreateSheet"));
    });
    // Raised so that it stays above the scroll area beneath it.
    m_fab->raise();

    // Builds a first body before the load starts, so the scroll area is never left empty.
    rebuild();
    detachTask(_load(), lcUi(), QStringLiteral("[ui] ticket list page load"));
}

void TicketListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button sits at a fixed spot relative to the corner, so it has to move with every resize.
    placeFab();
}

void TicketListPage::placeFab()
{
    m_fab->adjustSize();
    // 20 px from the right and bottom edges. For example, on a 400×800 page with a 150×56 button
    // it lands at (230, 724).
    m_fab->move(width() - m_fab->width() - 20, height() - m_fab->height() - 20);
    m_fab->raise();
}

QCoro::Task<void> TicketListPage::_load()
{
    // Hands loadList the page's load state, the panel adapter, the call that fetches the tickets
    // and rebuild, so that each change of state redraws the page.
    co_await loadList<QList<Ticket>>(
        this, &m_load, m_container->read(panelAdapterProvider), [](PanelAdapter &panel) { return panel.getTickets(); },
        [this] { rebuild(); });
}

// None while there is no error. Otherwise the stored error is turned into plain text for the user.
std::optional<QString> TicketListPage::errorText() const
{
    if (!m_load.error)
        return std::nullopt;
    return ErrorText::plain(m_load.error);
}

// Throws the previous body away and builds a new one each time. The checks run in order of
// precedence: a spinner while loading, then an error with a retry button, then the empty view, and
// the cards only when none of those apply.
void TicketListPage::rebuild()
{
    const ColorScheme &cs = Theme::scheme();
    // The old cards belong to the old body, which the swap below discards, so the list has to
    // start over here.
    m_cards.clear();
    auto *host = new QWidget(m_scroll);
    host->setObjectName(QStringLiteral("ticketBody"));
    // The floating button leaves the last card free.
    QVBoxLayout *col = centredColumn(host, QMargins(16, 8, 16, 96), 10);

    if (m_load.loading) {
        col->addStretch(1);
        col->addWidget(new Spinner(36, host), 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (const std::optional<QString> error = errorText()) {
        col->addStretch(1);
        auto *text = new PlainLabel(QStringLiteral("加载失败：") + *error, host);
        text->setObjectName(QStringLiteral("errorText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto *retry = new ActionButton(ButtonLook::filled, QStringLiteral("重试"), host);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this,
                [this] { detachTask(_load(), lcUi(), QStringLiteral("[ui] ticket list page load")); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (!m_load.value || m_load.value->isEmpty()) {
        col->addStretch(1);
        auto *icon = new PlainLabel(host);
        icon->setPixmap(LineIcon::pixmap(LineIconKind::inbox, cs.onSurfaceVariant, 56, devicePixelRatioF()));
        col->addWidget(icon, 0, Qt::AlignCenter);
        auto *empty = new PlainLabel(QStringLiteral("暂无工单"), host);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
        col->addWidget(empty, 0, Qt::AlignCenter);
        col->addWidget(muted(QStringLiteral("点击右下角按钮提交新工单"), host), 0, Qt::AlignCenter);
        col->addStretch(1);
    } else {
        for (const Ticket &t : std::as_const(*m_load.value)) {
            auto *card = new _TicketCard(t, host);
            // The ticket is captured by value, so the slot keeps its own copy regardless of later
            // reloads.
            connect(card, &_TicketCard::tapped, this, [this, t] { openTicket(t); });
            m_cards << card;
            col->addWidget(card);
        }
        col->addStretch(1);
    }
    swapScrollBody(m_scroll, host);
}

// Does nothing outside a page stack. Otherwise the list reloads when the detail page is popped,
// whatever result it returns, so a reply or a status change made there shows up here.
void TicketListPage::openTicket(const Ticket &ticket)
{
    PageStack *stack = PageStack::of(this);
    if (!stack)
        return;
    QCoro::connect(
        stack->pushForResult(new TicketDetailPage(ticket, nullptr, m_container)), this,
        [this](const QVariant &) { detachTask(_load(), lcUi(), QStringLiteral("[ui] ticket list page load")); });
}

QCoro::Task<void> TicketListPage::_showCreateSheet()
{
    // The page may be gone by the time the sheet closes; the guard is checked before anything
    // touches it.
    ScreenGuard guard(this);
    SheetOptions options;
    options.heightFraction = 0.9;
    options.fitContent = true;
    const QVariant created = co_await BottomSheet::exec(this, new _CreateTicketSheet(m_container), options);
    // Reloads only when the sheet closed with true, which _submit does only after a successful
    // create. Dismissing the sheet reloads nothing.
    if (guard && created.toBool())
        detachTask(_load(), lcUi(), QStringLiteral("[ui] ticket list page load"));
}

// ---- create sheet -----------------------------------------------------------

_CreateTicketSheet::_CreateTicketSheet(Container *container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("createTicketSheet"));
    const ColorScheme &cs = Theme::scheme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 0, 20, 20);
    col->setSpacing(6);
    auto *heading = new PlainLabel(QStringLiteral("提交工单"), this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    col->addWidget(heading);
    col->addSpacing(8);

    col->addWidget(new PlainLabel(QStringLiteral("问题标题"), this));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(QStringLiteral("请简要描述您的问题"));
    // The line edit refuses input beyond 60 characters on its own. The description box has no such
    // limit, so its text is cut back in the handler below.
    m_title->setMaxLength(kTitleMax);
    m_title->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle(cs)));
    col->addWidget(m_title);
    QLabel *titleCount = counter(this);
    col->addWidget(titleCount);

    col->addWidget(new PlainLabel(QStringLiteral("详细描述"), this));
    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("contentField"));
    m_content->setPlaceholderText(QStringLiteral("请详细描述问题，包括出现时间等信息"));
    m_content->setTabChangesFocus(true);
    m_content->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle(cs)));
    // Fixed at four lines of text plus 28 px, so the sheet's height does not grow as the user
    // types.
    m_content->setFixedHeight(m_content->fontMetrics().lineSpacing() * 4 + 28);
    col->addWidget(m_content);
    QLabel *contentCount = counter(this);
    col->addWidget(contentCount);

    // Both counters are refreshed together from the fields' current lengths, counted in QString
    // units.
    auto update = [this, titleCount, contentCount] {
        titleCount->setText(QStringLiteral("%1 / %2").arg(m_title->text().size()).arg(kTitleMax));
        contentCount->setText(QStringLiteral("%1 / %2").arg(m_content->toPlainText().size()).arg(kContentMax));
    };
    connect(m_title, &QLineEdit::textChanged, this, update);
    // The keyboard's action of the title moves on to the description.
    connect(m_title, &QLineEdit::returnPressed, m_content, [this] { m_content->setFocus(); });
    connect(m_content, &QPlainTextEdit::textChanged, this, [this, update] {
        // Nothing past the 500th character is taken, typed or pasted.
        const QString text = m_content->toPlainText();
        // When a paste takes the text to 520 characters with the cursor at 515, the text is cut to
        // 500 and the cursor is put at 500. A cursor at 10 stays at 10.
        if (text.size() > kContentMax) {
            QTextCursor cursor = m_content->textCursor();
            const int position = qMin(cursor.position(), kContentMax);
            // Blocks signals so that setPlainText does not run this same handler again while the
            // text is being cut.
            const QSignalBlocker block(m_content);
            m_content->setPlainText(text.left(kContentMax));
            cursor = m_content->textCursor();
            cursor.setPosition(position);
            m_content->setTextCursor(cursor);
        }
        update();
    });
    // Fills the counters once at the start, showing "0 / 60" and "0 / 500".
    update();

    col->addSpacing(10);
    m_submit = new BusyButton(QStringLiteral("提交"), this);
    m_submit->setObjectName(QStringLiteral("submit"));
    m_submit->setFixedHeight(48);
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setSpinnerColor(Qt::white);
    m_submit->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 24px; "
                       "font-size: 16px; font-weight: 600; }")
            .arg(cs.primary.name(), cs.onPrimary.name()));
    connect(m_submit, &QPushButton::clicked, this,
            [this] { detachTask(_submit(), lcUi(), QStringLiteral("[ui] ticket list page submit")); });
    col->addWidget(m_submit);
}

QCoro::Task<void> _CreateTicketSheet::_submit()
{
    // A second tap while a request is running is ignored.
    if (m_submitting)
        co_return;
    ScreenGuard guard(this);
    const QString title = m_title->text().trimmed();
    // Both values are trimmed, so text made only of spaces counts as empty and is not sent.
    const QString content = m_content->toPlainText().trimmed();
    if (title.isEmpty() || content.isEmpty()) {
        Snackbar::show(this, QStringLiteral("请填写标题和内容"));
        co_return;
    }
    // From here the button shows busy. It is reset only on failure, because on success the sheet
    // closes.
    m_submitting = true;
    m_submit->setBusy(true);
    try {
        co_await m_container->read(panelAdapterProvider)->createTicket(title, content);
        if (!guard)
            co_return;
        // Busy until the sheet is gone.
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close(true);
    } catch (...) {
        // If the sheet is already gone, nothing is left to reset or report on.
        if (!guard)
            co_return;
        m_submitting = false;
        m_submit->setBusy(false);
        Snackbar::show(this, ErrorText::plain(std::current_exception()), SnackKind::error);
    }
}
