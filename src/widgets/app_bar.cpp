/*
 * Builds a page's top bar as one horizontal row: an optional leading tool button, a title label
 * that takes all the spare width, then trailing widgets in the order they are added. A click on
 * the leading button goes to leadingPressed when anything is connected to it. Otherwise it pops
 * the page from the PageStack found from the page widget.
 */
#include "widgets/app_bar.h"

#include "widgets/elided_label.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// Draws in 24-unit coordinates on a 48 px pixmap scaled by 2: a shaft from x 19 to 5.5 at
// mid-height, and two head strokes meeting it at (5.5, 12).
QIcon backArrow(const QColor &color)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPen pen(color, 1.9);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(19, 12), QPointF(5.5, 12));
    p.drawPolyline(QPolygonF{QPointF(11.5, 6), QPointF(5.5, 12), QPointF(11.5, 18)});
    p.end();
    return QIcon(pm);
}

} // namespace

AppBar::AppBar(const QString &title, Leading leading, QWidget *page) : QWidget(page)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
    const ColorScheme &cs = Theme::scheme();
    m_row = new QHBoxLayout(this);
    // With a leading button, the 8 px margin, the 40 px button and the 8 px spacing put the title
    // at 56 px; without one, it starts 20 px in.
    m_row->setContentsMargins(leading == Leading::none ? 20 : 8, 4, 12, 4);
    m_row->setSpacing(8);
    if (leading != Leading::none) {
        m_leading = new QToolButton(this);
        m_leading->setObjectName(QStringLiteral("leadingButton"));
        m_leading->setAutoRaise(true);
        m_leading->setFixedSize(40, 40);
        m_leading->setIconSize(QSize(22, 22));
        m_leading->setCursor(Qt::PointingHandCursor);
        if (leading == Leading::back) {
            m_leading->setIcon(backArrow(cs.onSurface));
            m_leading->setToolTip(QStringLiteral("返回"));
            m_leading->setAccessibleName(QStringLiteral("返回"));
        } else {
            m_leading->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurface, 22));
            m_leading->setToolTip(QStringLiteral("关闭"));
            m_leading->setAccessibleName(QStringLiteral("关闭"));
        }
        connect(m_leading, &QToolButton::clicked, this, [this, page] {
            // Checked at click time, so a connection made after construction still replaces the
            // default pop, and any connected receiver takes over entirely.
            if (isSignalConnected(QMetaMethod::fromSignal(&AppBar::leadingPressed))) {
                Q_EMIT leadingPressed();
                return;
            }
            // When the page is not inside a PageStack, the press does nothing.
            if (PageStack *stack = PageStack::of(page))
                stack->pop();
        });
        m_row->addWidget(m_leading);
    }
    m_title = new ElidedLabel(title, this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    m_row->addWidget(m_title, 1);
}

void AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->update();
}

QString AppBar::title() const { return m_title->text(); }

void AppBar::addTrailing(QWidget *widget)
{
    // Reparenting makes the bar own the widget; each call appends to the right of the earlier
    // trailing widgets.
    widget->setParent(this);
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

QToolButton *AppBar::addIconButton(LineIconKind icon, const QString &tooltip, const QString &name)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    // The icon is painted once, in the scheme's onSurface colour at the time of the call.
    b->setIcon(LineIcon::icon(icon, Theme::scheme().onSurface, 22));
    addTrailing(b);
    return b;
}
