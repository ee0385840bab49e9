/*
 * Builds the invitation sheet from one InviteInfo fetched before the sheet opens. It has a header
 * with a close button, then a scrolling column holding the gift note, two stat chips, copy tiles
 * for the link and the code, and the payback records. Each section except the stats appears only
 * when its data is non-empty. _showInviteDialog does the fetch, shows an error notification
 * instead of the sheet when the fetch fails, and otherwise awaits the sheet until it closes. The
 * sheet never refetches, so its figures are those of the moment it opened.
 */
#include "pages/profile/invite_sheet.h"

#include "pages/error_text.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/format/display_name.h"
#include "platform/format/number_format.h"
#include "platform/gui/desktop/clipboard.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The grey 12 px caption used above the copy tiles and inside the stat chips.
QLabel *smallLabel(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Theme::scheme().onSurfaceVariant.name()));
    return l;
}

// Returns a copy of the colour with its alpha replaced, e.g. the primary colour at 0.08 for the
// chip backgrounds.
QColor tint(const QColor &c, double alpha)
{
    QColor t = c;
    t.setAlphaF(alpha);
    return t;
}

} // namespace

_InviteStatChip::_InviteStatChip(const QString &label, const QString &value, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inviteStat"));
    // Without this attribute, a plain QWidget subclass would not paint the style sheet's
    // background and rounded corners.
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme &cs = Theme::scheme();
    setStyleSheet(QStringLiteral("#inviteStat { background: %1; border-radius: 12px; }")
                      .arg(tint(cs.primary, 0.08).name(QColor::HexArgb)));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(2);
    col->addWidget(smallLabel(label, this));
    auto *v = new PlainLabel(value, this);
    v->setObjectName(QStringLiteral("statValue"));
    v->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    col->addWidget(v);
}

_InviteCopyTile::_InviteCopyTile(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("copyTile"));
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme &cs = Theme::scheme();
    setStyleSheet(
        QStringLiteral("#copyTile { border: 1px solid %1; border-radius: 10px; }").arg(cs.outlineVariant.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    // The label may cut the text with an ellipsis, but copy() uses m_text, so the whole text
    // reaches the clipboard.
    auto *shown = new ElidedLabel(text, this);
    shown->setObjectName(QStringLiteral("copyText"));
    row->addWidget(shown, 1);
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("copyButton"));
    button->setToolTip(QStringLiteral("复制"));
    button->setAccessibleName(QStringLiteral("复制"));
    button->setAutoRaise(true);
    button->setIcon(LineIcon::icon(LineIconKind::copy, cs.primary, 18));
    button->setCursor(Qt::PointingHandCursor);
    row->addWidget(button);
    connect(button, &QToolButton::clicked, this, &_InviteCopyTile::copy);
}

void _InviteCopyTile::copy()
{
    // Each click copies the text and shows a short confirmation notification from this tile.
    Clipboard::setText(m_text);
    Snackbar::show(this, QStringLiteral("已复制"));
}

QString _InviteSheet::codeOf(const InviteInfo &info)
{
    // Only the first code is shown; an empty list yields an empty string, which hides the code
    // tile.
    return info.codes.isEmpty() ? QString() : info.codes.first().code;
}

_InviteSheet::_InviteSheet(InviteInfo info, QWidget *parent) : QWidget(parent), m_info(std::move(info))
{
    setObjectName(QStringLiteral("inviteSheet"));
    const ColorScheme &cs = Theme::scheme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 8);
    auto *heading = new PlainLabel(QStringLiteral("邀请好友"), this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    header->addWidget(heading);
    header->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    close->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurfaceVariant, 20));
    // The button closes the enclosing bottom sheet when there is one; outside a sheet it does
    // nothing.
    connect(close, &QToolButton::clicked, this, [this] {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });
    header->addWidget(close);
    outer->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable, so the body is fitted to the viewport's width rather than keeping its own size
    // hint.
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(10);

    if (!m_info.giftText.isEmpty()) {
        auto *gift = new QFrame(body);
        gift->setObjectName(QStringLiteral("giftBox"));
        gift->setStyleSheet(QStringLiteral("#giftBox { background: %1; border-radius: 12px; }")
                                .arg(tint(cs.tertiary, 0.10).name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(gift);
        row->setContentsMargins(14, 12, 14, 12);
        auto *icon = new PlainLabel(gift);
        icon->setPixmap(LineIcon::pixmap(LineIconKind::gift, cs.tertiary, 22, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new PlainLabel(m_info.giftText, gift);
        text->setObjectName(QStringLiteral("giftText"));
        // The gift note comes from the panel; plain-text format shows it literally instead of
        // interpreting it as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        col->addWidget(gift);
    }

    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    // Both chips get stretch 1 and split the row evenly; userNum reads as "N 人", and the total
    // uses the signed yuan format.
    stats->addWidget(new _InviteStatChip(QStringLiteral("已邀请"), QStringLiteral("%1 人").arg(m_info.userNum), body),
                     1);
    stats->addWidget(
        new _InviteStatChip(QStringLiteral("累计返利"), NumberFormat::yuanWithSign(m_info.paybackTotal), body), 1);
    col->addLayout(stats);

    // The link tile and the code tile each appear only when their value is non-empty.
    if (!m_info.inviteUrl.isEmpty()) {
        col->addSpacing(4);
        col->addWidget(smallLabel(QStringLiteral("邀请链接"), body));
        col->addWidget(new _InviteCopyTile(m_info.inviteUrl, body));
    }
    const QString code = codeOf(m_info);
    if (!code.isEmpty()) {
        col->addSpacing(4);
        col->addWidget(smallLabel(QStringLiteral("邀请码"), body));
        col->addWidget(new _InviteCopyTile(code, body));
    }

    if (!m_info.paybacks.isEmpty()) {
        col->addSpacing(6);
        auto *records = new PlainLabel(QStringLiteral("邀请记录"), body);
        records->setObjectName(QStringLiteral("recordsTitle"));
        records->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
        col->addWidget(records);
        for (const InvitePayback &payback : std::as_const(m_info.paybacks)) {
            auto *row = new QWidget(body);
            row->setObjectName(QStringLiteral("paybackRow"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            auto *avatar = new PlainLabel(row);
            // A 28 px box with a 14 px radius makes the avatar background a circle.
            avatar->setFixedSize(28, 28);
            avatar->setAlignment(Qt::AlignCenter);
            avatar->setPixmap(LineIcon::pixmap(LineIconKind::person, cs.onSecondaryContainer, 16, devicePixelRatioF()));
            avatar->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 14px;").arg(cs.secondaryContainer.name()));
            line->addWidget(avatar);
            auto *name = new ElidedLabel(DisplayName::clean(payback.userName), row);
            name->setObjectName(QStringLiteral("paybackName"));
            line->addWidget(name, 1);
            // The amount is in fen; yuan() formats it and the "+¥" prefix is added here, so every
            // record reads as a gain.
            auto *amount = new PlainLabel(QStringLiteral("+¥") + NumberFormat::yuan(payback.amount.fen()), row);
            amount->setObjectName(QStringLiteral("paybackAmount"));
            amount->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(StatusColors::green().name()));
            line->addWidget(amount);
            col->addWidget(row);
        }
    }
    // The stretch keeps the sections at the top when they are shorter than the viewport.
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
}

QCoro::Task<void> _InviteSheet::_showInviteDialog(QWidget *context, Container *container)
{
    // The guard watches the context across both awaits, because the page may close while the
    // request runs.
    ScreenGuard guard(context);
    InviteInfo info;
    try {
        info = co_await container->read(panelAdapterProvider)->getInviteInfo();
    } catch (...) {
        if (guard)
            Snackbar::show(guard.get(), ErrorText::forProfile(std::current_exception()), SnackKind::error);
        co_return;
    }
    // A successful result that arrives after the context has gone opens nothing.
    if (!guard)
        co_return;
    SheetOptions options;
    // The sheet opens at 0.72 of the available height, within the 0.40 and 0.92 bounds.
    options.heightFraction = 0.72;
    options.minFraction = 0.40;
    options.maxFraction = 0.92;
    // Awaits until the sheet closes, so whoever awaits this task resumes only after that.
    co_await BottomSheet::exec(guard.get(), new _InviteSheet(std::move(info)), options);
}
