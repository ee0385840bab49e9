/*
 * Builds the notices panel as a bottom sheet and the dialog that shows one notice in full. The
 * sheet's header shows an unread count and a mark-all button. Its body is a stacked widget that
 * switches between loading, failed, empty and list pages according to the notice list provider.
 * Each notice becomes a _NoticeTile that animates between its unread and read looks, and tapping a
 * tile marks it read through the read provider and opens _NoticeDetailDialog. Three container
 * watches keep the panel current: list changes rebuild the tiles, read-mark changes restyle the
 * existing ones, and count changes refresh the header. sizeHint adds up what is shown, so the
 * sheet, opened with fitContent, fits its content.
 */
#include "pages/home/notice_panel.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/clamped_label.h"
#include "widgets/line_icon.h"
#include "widgets/overlay_dialog.h"
#include "widgets/plain_label.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double kSheetHeightShare = 0.82;
// The tile's left margin is kTileSide + kDot + kDotGap = 16 + 8 + 12 = 36 px, which leaves room
// for the painted unread dot; the dividers between tiles use the same indent so they line up with
// the text.
constexpr int kTileSide = 16;
constexpr int kDot = 8;
constexpr int kDotGap = 12;
const QColor kRed(0xE5, 0x39, 0x35);

// The colour is taken by value, so the caller's colour keeps its alpha; HexArgb puts the alpha
// first, which is the form the style sheets here are given.
QString rgba(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c.name(QColor::HexArgb);
}

// The chip's text colour is the category colour over a 12 % tint of that colour; a fixed size
// policy keeps the chip from stretching across the tile's top row.
QLabel *chipLabel(const TgNotice &notice, QWidget *parent)
{
    const NoticeCategoryStyle style = NoticeCategoryStyle::of(notice.category());
    auto *chip = new PlainLabel(QStringLiteral("#") + style.label, parent);
    chip->setObjectName(QStringLiteral("categoryChip"));
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 1px 6px;"
                                       " font-size: 11px; font-weight: 600;")
                            .arg(style.colour.name(), rgba(style.colour, 0.12)));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// Muted text in the scheme's variant colour, 12 px unless a size is given.
QLabel *mutedLabel(const QString &text, QWidget *parent, int pixelSize = 12)
{
    auto *l = new PlainLabel(text, parent);
    l->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(Theme::scheme().onSurfaceVariant.name()).arg(pixelSize));
    return l;
}

// The pixmap is rendered at the parent's device pixel ratio so it stays sharp on dense screens, or
// at 1.0 when there is no parent; the label is fixed to the icon's size.
QLabel *iconLabel(LineIconKind kind, const QColor &colour, int size, QWidget *parent)
{
    auto *l = new PlainLabel(parent);
    l->setPixmap(LineIcon::pixmap(kind, colour, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    return l;
}

// An icon-and-text page for the failed and empty states; the stretches above and below keep it
// vertically centred, and the label is handed back through textOut so stateText can read it later.
QWidget *centredState(LineIconKind kind, const QString &text, QLabel **textOut, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 48, 0, 48);
    col->setSpacing(12);
    col->addStretch(1);
    QColor muted = Theme::scheme().onSurfaceVariant;
    muted.setAlphaF(0.6);
    col->addWidget(iconLabel(kind, muted, 48, page), 0, Qt::AlignHCenter);
    auto *label = mutedLabel(text, page, 14);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label, 0, Qt::AlignHCenter);
    col->addStretch(1);
    *textOut = label;
    return page;
}

// A 1 px line whose indent comes from a style-sheet left margin rather than from a layout.
QFrame *divider(QWidget *parent, int indent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; margin-left: %2px;")
                            .arg(rgba(Theme::scheme().outlineVariant, 0.6))
                            .arg(indent));
    return line;
}

} // namespace

// The announcement case breaks out of the switch to share the fallback return, which also covers
// any value outside the listed cases.
NoticeCategoryStyle NoticeCategoryStyle::of(TgNoticeCategory category)
{
    switch (category) {
    case TgNoticeCategory::maintenance: return {QStringLiteral("维护通知"), QColor(0xE5, 0x39, 0x35)};
    case TgNoticeCategory::update: return {QStringLiteral("系统更新"), QColor(0x1E, 0x88, 0xE5)};
    case TgNoticeCategory::activity: return {QStringLiteral("活动"), QColor(0x43, 0xA0, 0x47)};
    case TgNoticeCategory::announcement: break;
    }
    return {QStringLiteral("公告"), QColor(0x75, 0x75, 0x75)};
}

// The task is detached, so this returns before the mark is stored, and a failure only reaches the
// log under this message.
void markNoticeRead(Container &container, qint64 id)
{
    detachTask(container.notifier(tgNoticeReadProvider)->markRead(id), lcUi(),
               QStringLiteral("[ui] marking a notice read"));
}

// Falls back to Container::current() when no container is given; without a context or a container
// nothing opens. With fitContent the sheet follows the panel's sizeHint, capped by heightFraction.
void showNoticePanel(QWidget *context, Container *container)
{
    Container *c = container ? container : Container::current();
    if (!context || !c)
        return;
    SheetOptions options;
    options.heightFraction = kSheetHeightShare;
    options.fitContent = true;
    BottomSheet::open(context, new _NoticePanelSheet(*c), options);
}

void showNoticeDetail(QWidget *context, const TgNotice &notice)
{
    if (!context)
        return;
    // The dialog is created without a parent; OverlayDialog::open receives it with the context.
    OverlayDialog::open(context, new _NoticeDetailDialog(notice));
}

// ---- _NoticeTile ------------------------------------------------------------

_NoticeTile::_NoticeTile(const TgNotice &notice, bool isRead, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_notice(notice), m_read(isRead), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("noticeTile"));
    setCursor(Qt::PointingHandCursor);
    // The accessible name follows the same rule as headline(): the title, or the whole content
    // when the title is empty.
    setAccessibleName(notice.title().isEmpty() ? notice.content : notice.title());
    const ColorScheme &cs = Theme::scheme();
    auto *row = new QHBoxLayout(this);
    // The right margin is only kTileSide; the extra left space holds the dot that paintEvent
    // draws.
    row->setContentsMargins(kTileSide + kDot + kDotGap, 12, kTileSide, 12);
    m_texts = new QWidget(this);
    auto *col = new QVBoxLayout(m_texts);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    m_chip = chipLabel(notice, m_texts);
    top->addWidget(m_chip);
    top->addWidget(mutedLabel(notice.timeAgo(), m_texts));
    top->addStretch(1);
    col->addLayout(top);
    m_headline = new ClampedLabel(2, m_texts);
    m_headline->setObjectName(QStringLiteral("tileHeadline"));
    QFont bold = m_headline->font();
    bold.setPixelSize(14);
    bold.setWeight(QFont::DemiBold);
    m_headline->setFont(bold);
    m_headline->setColor(cs.onSurface);
    m_headline->setText(headline());
    col->addWidget(m_headline);
    m_preview = new ClampedLabel(2, m_texts);
    m_preview->setObjectName(QStringLiteral("tilePreview"));
    QFont small = m_preview->font();
    small.setPixelSize(13);
    m_preview->setFont(small);
    m_preview->setColor(cs.onSurfaceVariant);
    m_preview->setText(notice.preview());
    // The preview is hidden when it is empty, so a tile without one takes no space for it.
    m_preview->setVisible(!notice.preview().isEmpty());
    col->addWidget(m_preview);
    row->addWidget(m_texts, 1);

    // The opacity effect sits on the text column only, so the background tint and the dot, which
    // paintEvent draws on the tile itself, fade separately.
    auto *effect = new QGraphicsOpacityEffect(m_texts);
    m_texts->setGraphicsEffect(effect);
    m_readFade.setDuration(200);
    m_dotFade.setDuration(300);
    // m_readFade runs from 0 (unread) to 1 (read), and the opacity is 1 - 0.5 * v, so 0 gives 1.0
    // and 1 gives 0.5; update() repaints the tile so the tint follows the same value.
    connect(&m_readFade, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant &v) {
        effect->setOpacity(1.0 - 0.5 * v.toDouble());
        update();
    });
    connect(&m_dotFade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The settled look at once; only later changes are animated.
    m_readFade.setStartValue(m_read ? 1.0 : 0.0);
    m_readFade.setEndValue(m_read ? 1.0 : 0.0);
    m_dotFade.setStartValue(m_read ? 0.0 : 1.0);
    m_dotFade.setEndValue(m_read ? 0.0 : 1.0);
    // The opacity is set directly because valueChanged does not fire until an animation runs.
    effect->setOpacity(m_read ? 0.5 : 1.0);
}

QString _NoticeTile::headline() const
{
    const QString title = m_notice.title();
    return title.isEmpty() ? m_notice.content : title;
}

QString _NoticeTile::chipText() const { return m_chip->text(); }

// Before any run, currentValue may be invalid, so the end value (the settled look set in the
// constructor) is used instead; v = 1 gives 0.5 and v = 0 gives 1.0.
double _NoticeTile::textOpacity() const
{
    const QVariant v = m_readFade.currentValue().isValid() ? m_readFade.currentValue() : m_readFade.endValue();
    return 1.0 - 0.5 * v.toDouble();
}

double _NoticeTile::dotOpacity() const
{
    // Same fallback as textOpacity: the settled end value until the animation has a current value.
    const QVariant v = m_dotFade.currentValue().isValid() ? m_dotFade.currentValue() : m_dotFade.endValue();
    return v.toDouble();
}

void _NoticeTile::setRead(bool read)
{
    // An unchanged state returns early, so repeated read-mark updates do not restart a finished
    // fade.
    if (read == m_read)
        return;
    m_read = read;
    auto run = [](QVariantAnimation &a, double from, double to) {
        a.stop();
        a.setStartValue(from);
        a.setEndValue(to);
        a.start();
    };
    // Both fades restart from where the tile looks now: a tile halfway at text opacity 0.75 gives
    // (1 - 0.75) * 2 = 0.5 as the new start, so reversing mid-fade does not jump.
    run(m_readFade, (1.0 - textOpacity()) * 2.0, read ? 1.0 : 0.0);
    run(m_dotFade, dotOpacity(), read ? 0.0 : 1.0);
}

void _NoticeTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint's alpha is at most 6 % and scales with unread, so it fades out as the text fades.
    const double unread = (textOpacity() - 0.5) * 2.0; // 1 unread .. 0 read
    if (unread > 0) {
        QColor tint = Theme::scheme().primary;
        tint.setAlphaF(0.06 * unread);
        p.fillRect(rect(), tint);
    }
    if (dotOpacity() > 0) {
        QColor dot = kRed;
        dot.setAlphaF(dotOpacity());
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        // The chip's geometry is relative to m_texts, so m_texts's top is added to put the dot
        // level with the chip's vertical centre.
        const int y = m_texts->geometry().top() + m_chip->geometry().center().y();
        // The dot is centred at x = 16 + 4 = 20 px, inside the 36 px left margin.
        p.drawEllipse(QPointF(kTileSide + kDot / 2.0, y), kDot / 2.0, kDot / 2.0);
    }
}

void _NoticeTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap counts only for a left-button release inside the tile, so a press dragged out of the
    // tile does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}

// ---- _NoticePanelSheet ------------------------------------------------------

_NoticePanelSheet::_NoticePanelSheet(Container &container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("noticePanel"));
    const ColorScheme &cs = Theme::scheme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    // The header row carries the icon, the title, the unread chip, a stretch, then mark-all and
    // close on the right.
    row->setContentsMargins(20, 4, 12, 12);
    row->setSpacing(8);
    row->addWidget(iconLabel(LineIconKind::bell, cs.onSurface, 22, header));
    auto *title = new PlainLabel(QStringLiteral("通知"), header);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(cs.onSurface.name()));
    row->addWidget(title);
    m_chip = new PlainLabel(header);
    m_chip->setObjectName(QStringLiteral("unreadChip"));
    m_chip->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 1px 8px;"
                                         " font-size: 11px; font-weight: 600;")
                              .arg(kRed.name()));
    row->addWidget(m_chip);
    row->addStretch(1);
    m_markAll = new QPushButton(QStringLiteral("全部已读"), header);
    m_markAll->setObjectName(QStringLiteral("markAllRead"));
    m_markAll->setFlat(true);
    m_markAll->setCursor(Qt::PointingHandCursor);
    m_markAll->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 10px; font-size: 13px; }"
                       "QPushButton:hover { background: %2; border-radius: 8px; }")
            .arg(cs.primary.name(), rgba(cs.primary, 0.08)));
    row->addWidget(m_markAll);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("closePanel"));
    m_close->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurfaceVariant, 20));
    m_close->setIconSize(QSize(20, 20));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_close);
    col->addWidget(header);
    col->addWidget(divider(this, 0));

    // The page order is loading 0, failed 1, empty 2 and list 3; bodyState, stateText, showList
    // and sizeHint all rely on these indices.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingCol = new QVBoxLayout(loading);
    loadingCol->setContentsMargins(0, 48, 0, 48);
    loadingCol->addWidget(new Spinner(32, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_body->addWidget(centredState(LineIconKind::wifiOff, QStringLiteral("通知加载失败"), &m_failedText, m_body));
    m_body->addWidget(centredState(LineIconKind::bell, QStringLiteral("暂无通知"), &m_emptyText, m_body));
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listHost = new QWidget(m_scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 12);
    m_list->setSpacing(0);
    // The trailing stretch keeps the tiles at the top; showList inserts tiles and dividers before
    // it and keeps it when it clears the list.
    m_list->addStretch(1);
    m_scroll->setWidget(listHost);
    m_body->addWidget(m_scroll);
    col->addWidget(m_body, 1);

    // Mark-all sends the ids of the list as the provider holds it now, or no ids when the list has
    // no value.
    connect(m_markAll, &QPushButton::clicked, this, [this] {
        QList<qint64> ids;
        for (const TgNotice &n : m_container.read(tgNoticeListProvider).valueOr({}))
            ids << n.id;
        detachTask(m_container.notifier(tgNoticeReadProvider)->markAllRead(ids), lcUi(),
                   QStringLiteral("[ui] marking all notices read"));
    });
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Closes the enclosing bottom sheet; when the panel is not inside one, the click does
        // nothing.
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });

    // The watches are kept in m_subscriptions; each provider change calls only the part of the
    // panel that it affects.
    m_subscriptions << m_container.watch(tgNoticeListProvider, this,
                                         [this](const AsyncValue<QList<TgNotice>> &) { rebuildList(); });
    m_subscriptions << m_container.watch(tgNoticeReadProvider, this,
                                         [this](const QList<qint64> &) { updateReadMarks(); });
    m_subscriptions << m_container.watch(unreadTgNoticeCountProvider, this, [this](int) { updateHeader(); });
}

QString _NoticePanelSheet::bodyState() const
{
    // The names are indexed by the stacked widget's page index, so they must stay in the same
    // order as the pages.
    static const char *names[] = {"loading", "failed", "empty", "list"};
    return QString::fromLatin1(names[m_body->currentIndex()]);
}

QString _NoticePanelSheet::stateText() const
{
    // Only the failed and empty pages have a message; the loading and list pages give an empty
    // string.
    switch (m_body->currentIndex()) {
    case 1: return m_failedText->text();
    case 2: return m_emptyText->text();
    default: return {};
    }
}

void _NoticePanelSheet::updateHeader()
{
    // Both the chip and mark-all are hidden when nothing is unread, e.g. a count of 0 leaves only
    // the title and close.
    const int unread = m_container.read(unreadTgNoticeCountProvider);
    m_chip->setText(QString::number(unread) + QStringLiteral(" 条未读"));
    m_chip->setVisible(unread > 0);
    m_markAll->setVisible(unread > 0);
}

// Switching pages or rebuilding tiles changes the size hint, so the geometry is invalidated and
// the sheet is asked to lay itself out again.
void _NoticePanelSheet::rebuildList()
{
    showList();
    updateGeometry();
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->relayout(); // the sheet fits what it now shows
}

void _NoticePanelSheet::showList()
{
    const AsyncValue<QList<TgNotice>> list = m_container.read(tgNoticeListProvider);
    if (!list.hasValue()) {
        // Without a value the panel shows the failure page if the list holds an error, and the
        // spinner otherwise; existing tiles and m_shown stay as they are on the hidden list page.
        m_body->setCurrentIndex(list.hasError() ? 1 : 0);
        return;
    }
    const QList<TgNotice> &notices = list.value();
    if (notices.isEmpty()) {
        m_body->setCurrentIndex(2);
        return;
    }
    m_body->setCurrentIndex(3);
    // The same ids may come back with other texts: the tiles follow the
    // whole notices, not only which ones there are.
    if (notices == m_shown)
        return;
    m_shown = notices;
    // m_tiles is emptied before the widgets are deleted; each item other than the trailing stretch
    // is taken from the front, and its widget (tile or divider) is deleted with it.
    m_tiles.clear();
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    // A single snapshot of the read ids gives each new tile its settled look; later changes reach
    // tiles through updateReadMarks.
    const QList<qint64> read = m_container.read(tgNoticeReadProvider);
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const TgNotice notice = notices.at(i);
        // A divider goes before every tile but the first, at the text's indent.
        if (i > 0)
            m_list->insertWidget(m_list->count() - 1, divider(m_list->parentWidget(), kTileSide + kDot + kDotGap));
        // The notice is captured by value, so the tap uses this tile's notice; it marks the notice
        // read first and then opens the detail.
        auto *tile = new _NoticeTile(notice, read.contains(notice.id), [this, notice] {
            markNoticeRead(m_container, notice.id);
            _showDetail(notice);
        });
        m_list->insertWidget(m_list->count() - 1, tile);
        m_tiles << tile;
    }
}

void _NoticePanelSheet::updateReadMarks()
{
    // setRead ignores tiles whose state did not change, so only the tiles that flipped animate.
    const QList<qint64> read = m_container.read(tgNoticeReadProvider);
    for (_NoticeTile *tile : std::as_const(m_tiles))
        tile->setRead(read.contains(tile->notice().id));
}

// Opens the detail over this panel, which serves as the dialog's context.
void _NoticePanelSheet::_showDetail(const TgNotice &notice) { showNoticeDetail(this, notice); }

QSize _NoticePanelSheet::sizeHint() const
{
    // The header and everything the list holds, at the width the sheet has
    // (fixed-height dividers give no size hint of their own).
    const int w = width() > 0 ? width() : 600;
    // Widgets with height-for-width, such as wrapping labels, are measured at w; others use their
    // size hint, raised to their minimum size.
    auto heightOf = [w](QWidget *widget) {
        if (widget->hasHeightForWidth())
            return widget->heightForWidth(w);
        return widget->sizeHint().expandedTo(widget->minimumSize()).height();
    };
    int h = 0;
    // Counts the visible direct child widgets other than the body, which are the header and the
    // divider; the layout is also a child, but qobject_cast drops it.
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget != m_body && !widget->isHidden())
            h += heightOf(widget);
    }
    // On the list page the scroll area's own hint would not reflect its contents, so the list's
    // margins and every widget in it are summed; the stretch has no widget, and spacing is 0, so
    // nothing else is added.
    if (m_body->currentIndex() == 3) {
        h += m_list->contentsMargins().top() + m_list->contentsMargins().bottom();
        for (int i = 0; i < m_list->count(); ++i) {
            if (QWidget *item = m_list->itemAt(i)->widget())
                h += heightOf(item);
        }
    } else {
        // Every other page reports its own hint.
        h += m_body->currentWidget()->sizeHint().height();
    }
    return QSize(w, h);
}

// ---- _NoticeDetailDialog ----------------------------------------------------

_NoticeDetailDialog::_NoticeDetailDialog(const TgNotice &notice, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeDetail"));
    const ColorScheme &cs = Theme::scheme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 16);
    col->setSpacing(12);

    m_header = new QWidget(this);
    auto *headerCol = new QVBoxLayout(m_header);
    headerCol->setContentsMargins(0, 0, 0, 0);
    headerCol->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(chipLabel(notice, m_header));
    top->addStretch(1);
    top->addWidget(mutedLabel(notice.timeAgo(), m_header));
    headerCol->addLayout(top);
    const QString title = notice.title();
    // An empty title is replaced with a fixed heading, so the dialog always has one.
    m_title = new PlainLabel(title.isEmpty() ? QStringLiteral("通知") : title, m_header);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    // Plain text keeps any markup in the title from being rendered.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(cs.onSurface.name()));
    headerCol->addWidget(m_title);
    col->addWidget(m_header);

    m_body = new QTextEdit(this);
    m_body->setObjectName(QStringLiteral("detailBody"));
    m_body->setReadOnly(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bars are off, and heightForWidth measures the whole document, so the dialog is sized
    // to fit the full body.
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; color: %1; font-size: 14px; }").arg(cs.onSurface.name()));
    m_body->viewport()->setAutoFillBackground(false);
    // A zero document margin makes the measured document height in heightForWidth match what is
    // drawn.
    m_body->document()->setDocumentMargin(0);
    m_body->setPlainText(notice.body());
    col->addWidget(m_body, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
    m_closeButton->setObjectName(QStringLiteral("detailClose"));
    m_closeButton->setFlat(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px; font-size: 14px; font-weight: 600; }"
                       "QPushButton:hover { background: %2; border-radius: 18px; }")
            .arg(cs.primary.name(), rgba(cs.primary, 0.08)));
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (OverlayDialog *overlay = OverlayDialog::of(this))
            overlay->close();
    });
    actions->addWidget(m_closeButton);
    col->addLayout(actions);
}

QString _NoticeDetailDialog::titleText() const { return m_title->text(); }

QString _NoticeDetailDialog::bodyText() const { return m_body->toPlainText(); }

int _NoticeDetailDialog::heightForWidth(int width) const
{
    // The height is the margins, the header at the inner width, the 12 px spacing, the body
    // document laid out at the inner width plus 4, another 12 px spacing, and the close button;
    // for example a width of 400 gives an inner width of 400 - 24 - 24 = 352.
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    QTextDocument *doc = m_body->document();
    // The text width is set on the body's document to measure it, so the document stays laid out
    // at that width afterwards.
    doc->setTextWidth(inner);
    return m.top() + m.bottom() + m_header->heightForWidth(inner) + 12 + int(doc->size().height()) + 4 + 12 +
           m_closeButton->sizeHint().height();
}
