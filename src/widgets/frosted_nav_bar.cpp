/*
 * Paints a floating bottom navigation bar with one pill per tab, plus a shadow widget that sits
 * behind the bar inside the same parent. The bar's constructor builds a pill for each entry of
 * tabs() and re-emits each pill's tapped() as tapped(index). It then selects the first pill and,
 * only when it has a parent, creates the shadow as a sibling stacked under the bar. The bar's
 * move, resize, show and hide events keep the shadow's geometry, stacking and visibility in step
 * with the bar. Each pill fades its selected background with a QVariantAnimation, and the shadow
 * caches its blurred picture, rebuilding it only when its pixel size changes.
 */
#include "widgets/frosted_nav_bar.h"

#include "widgets/backdrop_blur.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Simple line glyphs in the tab colour, 24 px; filled when selected.
void drawGlyph(QPainter &p, int glyph, const QRectF &r, const QColor &color, bool filled)
{
    // The pen and brush set below stay inside this save/restore, so the pill's text drawing that
    // follows is unaffected. Every coordinate is a fraction of r, so the glyph scales with the
    // rectangle.
    p.save();
    QPen pen(color, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (glyph) {
    case 0: { // home
        QPainterPath path;
        path.moveTo(x + w * 0.5, y + h * 0.12);
        path.lineTo(x + w * 0.9, y + h * 0.48);
        path.lineTo(x + w * 0.78, y + h * 0.48);
        path.lineTo(x + w * 0.78, y + h * 0.88);
        path.lineTo(x + w * 0.22, y + h * 0.88);
        path.lineTo(x + w * 0.22, y + h * 0.48);
        path.lineTo(x + w * 0.1, y + h * 0.48);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    // Rows sit at 25%, 50% and 75% of the height, which is 6, 12 and 18 px in a 24 px box. The
    // brush stays off even when filled, and filled only swaps each left tick for a dot.
    case 1: { // rule: three lines with ticks
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            const qreal ly = y + h * (0.25 + 0.25 * i);
            p.drawLine(QPointF(x + w * 0.38, ly), QPointF(x + w * 0.88, ly));
            if (filled)
                p.drawEllipse(QPointF(x + w * 0.18, ly), 1.6, 1.6);
            else
                p.drawLine(QPointF(x + w * 0.12, ly), QPointF(x + w * 0.24, ly));
        }
        break;
    }
    case 2: { // shopping bag
        p.drawRoundedRect(QRectF(x + w * 0.16, y + h * 0.32, w * 0.68, h * 0.56), 3, 3);
        // The brush is cleared after the body, so the handle arc stays hollow. Its angles are in
        // sixteenths of a degree, and 0 to 180*16 draws the upper half of the ellipse.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 1.8));
        p.drawArc(QRectF(x + w * 0.34, y + h * 0.1, w * 0.32, h * 0.4), 0, 180 * 16);
        break;
    }
    // Any glyph value other than 0, 1 or 2 draws the person.
    default: { // person
        p.drawEllipse(QRectF(x + w * 0.34, y + h * 0.1, w * 0.32, h * 0.32));
        QPainterPath body;
        body.moveTo(x + w * 0.14, y + h * 0.9);
        // One cubic from the bottom-left to the bottom-right, with both control points at half
        // height, makes the shoulders, and closeSubpath adds the flat base.
        body.cubicTo(x + w * 0.14, y + h * 0.5, x + w * 0.86, y + h * 0.5, x + w * 0.86, y + h * 0.9);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    }
    p.restore();
}

} // namespace

_NavShadow::_NavShadow(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through to whatever lies under the shadow, and pixels left unpainted stay
    // transparent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("navShadow"));
}

void _NavShadow::follow(const QRect &bar)
{
    // Grows the bar's rectangle by kSpread on every side and moves it down by kOffsetY. For
    // example, a bar at (16, 500) sized 368x64 gives a shadow at (-8, 482) sized 416x112.
    setGeometry(bar.adjusted(-kSpread, -kSpread + kOffsetY, kSpread, kSpread + kOffsetY));
}

void _NavShadow::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // The picture is rebuilt only when it is missing or its device-pixel size no longer matches,
    // for example after a resize or a change of device pixel ratio. Every other repaint just
    // copies the cached pixmap, and m_builds counts the rebuilds.
    if (m_picture.isNull() || m_picture.size() != size() * dpr) {
        QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 40));
            // The shape is inset by kSpread so the blur has room inside the widget, and its radius
            // of 30 matches the bar's corners.
            p.drawRoundedRect(QRectF(rect()).adjusted(kSpread, kSpread, -kSpread, -kSpread), 30, 30);
        }
        // The argument scales with the device pixel ratio: 8 at dpr 1 and 16 at dpr 2.
        m_picture = QPixmap::fromImage(gaussianBlurred(image, kSpread * dpr / 3.0));
        // Setting the ratio makes drawPixmap at (0, 0) cover exactly the widget's logical size.
        m_picture.setDevicePixelRatio(dpr);
        ++m_builds;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

_NavPill::_NavPill(_NavMeta meta, QWidget *parent) : QWidget(parent), m_meta(std::move(meta))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_meta.label);
    // The fade always runs between 0 and 1. setSelected only flips its direction, so a deselect
    // during a running fade heads back from the current value instead of jumping.
    m_fade.setDuration(260);
    m_fade.setEasingCurve(QEasingCurve::InOutCubic);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void _NavPill::setSelected(bool selected)
{
    // A repeated call with the same state returns here, so the fade does not restart.
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_fade.setDirection(selected ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (m_fade.state() != QAbstractAnimation::Running)
        m_fade.start();
    update();
}

void _NavPill::paintEvent(QPaintEvent *)
{
    const ColorScheme &cs = Theme::scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While the fade runs, t is its current value. Otherwise t is 1 or 0 from m_selected, so the
    // settled look depends only on the flag.
    const qreal t =
        m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toReal() : (m_selected ? 1.0 : 0.0);
    if (t > 0) {
        QColor bg = cs.primaryContainer;
        bg.setAlphaF(t);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        // The background is inset by 2 px across and 4 px down. At the usual 52 px height that
        // leaves a band 44 px high, and a radius of 22 rounds its ends fully.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 4, -2, -4), 22, 22);
    }
    // The text and glyph colour switch at once; only the background fades.
    const QColor fg = m_selected ? cs.onPrimaryContainer : cs.onSurfaceVariant;
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics fm(f);
    const int textW = fm.horizontalAdvance(m_meta.label);
    // The 24 px glyph, a 6 px gap and the text are centred as one group. For example, a width of
    // 90 and textW of 26 give a total of 56, so left is 17 and the text starts at 47.
    const int total = 24 + 6 + textW;
    const qreal left = (width() - total) / 2.0;
    drawGlyph(p, m_meta.glyph, QRectF(left, (height() - 24) / 2.0, 24, 24), fg, m_selected);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRectF(left + 30, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_meta.label);
    // The focus ring sits 1 px inside the background band, with a radius 1 smaller to match.
    if (hasFocus()) {
        QColor ring = cs.primary;
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 5, -3, -5), 21, 21);
    }
}

void _NavPill::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the pill counts, so pressing and then dragging off cancels the tap.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void _NavPill::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and keypad Enter act as a tap. Other keys go to QWidget, so Tab focus movement
    // keeps working.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

const QList<_NavMeta> &_FrostedNavBar::tabs()
{
    // Each glyph number matches a case in drawGlyph. The function-local static is built on the
    // first call and shared after that.
    static const QList<_NavMeta> list = {{QStringLiteral("主页"), 0},
                                         {QStringLiteral("规则"), 1},
                                         {QStringLiteral("商店"), 2},
                                         {QStringLiteral("我的"), 3}};
    return list;
}

_FrostedNavBar::_FrostedNavBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(0);
    for (int i = 0; i < tabs().size(); ++i) {
        auto *pill = new _NavPill(tabs()[i], this);
        row->addWidget(pill, 1);
        m_pills << pill;
        // i is captured by value, so each pill reports its own position in tabs(). A tap only
        // emits; the selection changes only when setSelectedIndex is called.
        connect(pill, &_NavPill::tapped, this, [this, i] { Q_EMIT tapped(i); });
    }
    // This matches m_selected's default of 0.
    m_pills[0]->setSelected(true);
    // The shadow is a sibling in the parent rather than a child, so the bar's bounds do not clip
    // it. Without a parent there is no shadow, and every event handler below skips it.
    if (parent) {
        m_shadow = new _NavShadow(parent);
        m_shadow->stackUnder(this);
    }
}

void _FrostedNavBar::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_shadow) {
        m_shadow->follow(geometry());
        // The shadow is restacked on every move, so it stays directly below the bar.
        m_shadow->stackUnder(this);
    }
}

void _FrostedNavBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_shadow)
        m_shadow->follow(geometry());
}

void _FrostedNavBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The shadow is a separate widget, so showing and hiding the bar has to be mirrored onto it by
    // hand.
    if (m_shadow)
        m_shadow->show();
}

void _FrostedNavBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_shadow)
        m_shadow->hide();
}

void _FrostedNavBar::setSelectedIndex(int index)
{
    // The index is stored without a range check. A value outside the pill range leaves every pill
    // deselected.
    m_selected = index;
    for (int i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setSelected(i == index);
}

void _FrostedNavBar::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint's alpha is 137 in dark mode and 183 in light mode; the border's alpha is 30 and 17.
    const QColor tint = dark ? QColor(0, 0, 0, int(255 * 0.54)) : QColor(255, 255, 255, int(255 * 0.72));
    const QColor border = dark ? QColor(255, 255, 255, int(255 * 0.12)) : QColor(0, 0, 0, int(255 * 0.07));
    // Under the tint, the surface colour keeps the bar readable without the
    // blur of the content behind it, which widgets cannot sample cheaply.
    QColor base = Theme::scheme().surface;
    base.setAlphaF(0.6);
    // The 0.4 inset is half the 0.8 border pen, which keeps the whole stroke inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    // Two passes paint the bar: first the surface colour at 60%, then the tint with the hairline
    // border over it.
    p.drawRoundedRect(r, 30, 30);
    p.setBrush(tint);
    p.setPen(QPen(border, 0.8));
    p.drawRoundedRect(r, 30, 30);
}
