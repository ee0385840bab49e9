/*
 * Paints one node in the node list as a rounded card, reading every part from NodeListModel roles.
 * From the left: a flag badge with the region code under the flag; then the name with a protocol
 * tag and the rate beneath it; then, from the right edge leftwards, the latency text, a green or
 * red reachability badge, and a check mark for the selected node when neither of those is shown.
 * Selection changes the card's height, frame, tint and name weight, and sizeHint adds kGap below
 * each card so cards are spaced apart.
 */
#include "pages/home/node_card_delegate.h"

#include "pages/home/flag_glyphs.h"
#include "pages/home/node_list_model.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The card's inner spacing: its frame (1 pixel, 2 when selected), then 12 by 8
// around the content, 6 between the parts.
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 8;
constexpr qreal kSpacing = 6;
constexpr qreal kFlagBox = 44;
constexpr qreal kBadge = 22;
// The protocol tag's and the rate's line, at the foot of the content.
constexpr qreal kSubLine = 19;
// The name is cut to this width with an ellipsis.
constexpr int kNameWidth = 260;

// Takes the font by value and returns the changed copy, so the view's option.font is never
// altered.
QFont sized(QFont font, int pixelSize, int weight = QFont::Normal)
{
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont weighted(QFont font, int weight)
{
    font.setWeight(QFont::Weight(weight));
    return font;
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

} // namespace

QSize NodeCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = index.data(NodeListModel::SelectedRole).toBool();
    // Falls back to 200 pixels when the view has not given the item a width yet. The kGap in the
    // height is left unpainted, since paint draws the card at the card height only.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200,
                 (selected ? kSelectedCardHeight : kCardHeight) + kGap);
}

void NodeCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ColorScheme &scheme = Theme::scheme();
    const bool selected = index.data(NodeListModel::SelectedRole).toBool();
    const QColor text = option.palette.color(QPalette::WindowText);
    // Paired with restore at the end so pens, brushes and fonts set here do not carry into the
    // next item.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);

    // The card.
    const QRectF card(option.rect.left(), option.rect.top(), option.rect.width(),
                      selected ? kSelectedCardHeight : kCardHeight);
    const qreal frame = selected ? 2 : 1;
    p->setPen(QPen(selected ? scheme.primary : scheme.outlineVariant, frame));
    p->setBrush(selected ? withAlpha(scheme.primary, 0.08) : scheme.surface);
    const qreal half = frame / 2;
    // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
    // the card, and the radius shrinks by the same half to keep the outer curve at 12; selected:
    // frame 2, inset 1, radius 11.
    p->drawRoundedRect(card.adjusted(half, half, -half, -half), 12 - half, 12 - half);
    // Content starts inside the frame plus padding: 13 by 9 from the card edge normally, 14 by 10
    // when selected.
    const QRectF content = card.adjusted(frame + kPadX, frame + kPadY, -(frame + kPadX), -(frame + kPadY));

    // The flag badge: the flag over the region code.
    const QRectF flagBox(content.left(), content.center().y() - kFlagBox / 2, kFlagBox, kFlagBox);
    p->setPen(Qt::NoPen);
    p->setBrush(selected ? withAlpha(scheme.primary, 0.15) : scheme.surfaceVariant);
    p->drawRoundedRect(flagBox, 10, 10);
    const QPixmap flag =
        FlagGlyphs::pixmap(index.data(NodeListModel::FlagRole).toString(), 18, p->device()->devicePixelRatioF());
    const QFont codeFont = sized(option.font, 9, QFont::Bold);
    const qreal codeHeight = QFontMetricsF(codeFont).height();
    const QSizeF flagSize = flag.deviceIndependentSize();
    // The flag and the code line are centred together as one stack in the badge and rounded to
    // whole pixels to keep them sharp; the extra pixel lifts the stack slightly.
    const qreal stackTop = std::round(flagBox.center().y() - (flagSize.height() + codeHeight) / 2) - 1;
    p->drawPixmap(QPointF(std::round(flagBox.center().x() - flagSize.width() / 2), std::round(stackTop)), flag);
    p->setFont(codeFont);
    p->setPen(text);
    p->drawText(QRectF(flagBox.left(), stackTop + flagSize.height(), flagBox.width(), codeHeight), Qt::AlignCenter,
                index.data(NodeListModel::RegionRole).toString());

    // The right-hand marks, from the right edge leftwards.
    qreal right = content.right();
    const QString latency = index.data(NodeListModel::LatencyTextRole).toString();
    // An invalid QVariant means no reachability result, and then no badge is drawn.
    const QVariant reachable = index.data(NodeListModel::ConnectivityRole);
    if (!latency.isEmpty()) {
        const QFont font = weighted(option.font, QFont::Bold);
        const qreal w = std::ceil(QFontMetricsF(font).horizontalAdvance(latency));
        p->setFont(font);
        p->setPen(index.data(NodeListModel::LatencyColorRole).value<QColor>());
        p->drawText(QRectF(right - w, content.top(), w, content.height()), Qt::AlignVCenter | Qt::AlignLeft, latency);
        right -= w + kSpacing;
    }
    if (reachable.isValid()) {
        const bool ok = reachable.toBool();
        const QRectF badge(right - kBadge, content.center().y() - kBadge / 2, kBadge, kBadge);
        p->setPen(Qt::NoPen);
        p->setBrush(ok ? StatusColors::green() : StatusColors::red());
        p->drawEllipse(badge);
        p->setFont(weighted(option.font, QFont::Bold));
        p->setPen(Qt::white);
        p->drawText(badge, Qt::AlignCenter, ok ? QStringLiteral("✓") : QStringLiteral("✗"));
        right -= kBadge + kSpacing;
    }
    // The selected check mark is drawn only when no latency or badge already fills that place.
    if (latency.isEmpty() && !reachable.isValid() && selected) {
        const QFont font = sized(option.font, 16);
        const QString mark = QStringLiteral("✔");
        const qreal w = std::ceil(QFontMetricsF(font).horizontalAdvance(mark));
        p->setFont(font);
        p->setPen(scheme.primary);
        p->drawText(QRectF(right - w, content.top(), w, content.height()), Qt::AlignVCenter | Qt::AlignLeft, mark);
        right -= w + kSpacing;
    }

    // The name, and under it the protocol tag and the rate.
    const qreal left = flagBox.right() + kSpacing;
    const QFont nameFont = weighted(option.font, selected ? QFont::Bold : QFont::Medium);
    const QFont tagFont = sized(option.font, 10, QFont::Bold);
    const QFont rateFont = sized(option.font, 11);
    // Clamped at zero so a narrow item with several marks gives empty rectangles rather than
    // negative ones.
    const qreal width = std::max<qreal>(0, right - left);
    const QRectF subRect(left, content.bottom() - kSubLine, width, kSubLine);
    // The name gets the band from the content top down to kSpacing above the protocol line.
    const QRectF nameRect(left, content.top(), width, std::max<qreal>(0, subRect.top() - kSpacing - content.top()));
    const QString name =
        QFontMetrics(option.font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, kNameWidth);
    p->setFont(nameFont);
    p->setPen(text);
    p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, name);

    const QString protocol = index.data(NodeListModel::ProtocolRole).toString();
    // The 14 pixels are the tag's horizontal padding, 7 on each side of the text.
    const qreal tagWidth = std::ceil(QFontMetricsF(tagFont).horizontalAdvance(protocol)) + 14;
    const QRectF tag(left, subRect.top(), tagWidth, subRect.height());
    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(StatusColors::blue(), 0.12));
    p->drawRoundedRect(tag, 4, 4);
    p->setFont(tagFont);
    p->setPen(StatusColors::blue());
    p->drawText(tag, Qt::AlignCenter, protocol);
    p->setFont(rateFont);
    p->setPen(scheme.onSurfaceVariant);
    // The rate fills what is left of the protocol line after the tag and one spacing, clamped at
    // zero.
    p->drawText(QRectF(tag.right() + kSpacing, subRect.top(),
                       std::max<qreal>(0, subRect.right() - tag.right() - kSpacing), subRect.height()),
                Qt::AlignVCenter | Qt::AlignLeft, index.data(NodeListModel::RateRole).toString());
    p->restore();
}
