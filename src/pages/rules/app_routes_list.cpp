/*
 * Renders the applications list. setRoutes() tears down the previous widgets and builds one
 * clickable row per route, with dividers between rows and an italic placeholder when there are no
 * routes. Each row keeps its own copy of the route and passes it to the tap callback on a
 * left-button release inside the row. Disabled routes are drawn through an opacity effect, and
 * m_enabledBefore remembers each id's enabled flag from the previous call so that only a flag that
 * changed is animated. _LetterTile paints the coloured initial, and _AppAddRow wires two buttons
 * to optional callbacks.
 */
#include "pages/rules/app_routes_list.h"

#include "pages/rules/section_block.h"
#include "platform/format/display_name.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A route row that opens the route's options when tapped.
class _AppRouteRow : public QWidget {
public:
    _AppRouteRow(const AppRoute &route, std::function<void(AppRoute)> onTap, QWidget *parent)
        : QWidget(parent), m_route(route), m_onTap(std::move(onTap))
    {
        const ColorScheme &cs = Theme::scheme();
        setObjectName(QStringLiteral("appRouteRow"));
        setCursor(Qt::PointingHandCursor);
        // The accessible name uses the same cleaned display name as the visible label.
        setAccessibleName(DisplayName::clean(route.name));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 9, 12, 9);
        row->setSpacing(12);
        // At 36 px, _LetterTile's ratios give corners of about 9.4 px and a 15 px letter for one
        // or two characters.
        row->addWidget(new _LetterTile(route.iconLetter, QColor::fromRgba(route.iconColor), 36, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new _ElidedLabel(this);
        name->setObjectName(QStringLiteral("routeName"));
        name->setFullText(DisplayName::clean(route.name));
        name->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(cs.onSurface.name()));
        texts->addWidget(name);
        auto *second = new PlainLabel(_AppRoutesList::secondLine(route), this);
        second->setObjectName(QStringLiteral("routeSecondLine"));
        // The second line is drawn in the primary colour exactly when a server is chosen, which is
        // also when secondLine() returns the server name.
        second->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                  .arg((route.serverName ? cs.primary : cs.onSurfaceVariant).name()));
        texts->addWidget(second);
        row->addLayout(texts, 1);
        auto *chevron = new PlainLabel(this);
        chevron->setPixmap(LineIcon::pixmap(LineIconKind::chevronRight, cs.onSurfaceVariant, 18, devicePixelRatioF()));
        row->addWidget(chevron);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acting on release, and only while the pointer is still inside the row, lets a press be
        // cancelled by dragging off the row. m_onTap may be empty, so it is checked before the
        // call.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap(m_route);
    }

private:
    AppRoute m_route;
    std::function<void(AppRoute)> m_onTap;
};

} // namespace

// ---- _LetterTile ------------------------------------------------------------

_LetterTile::_LetterTile(const QString &letter, const QColor &colour, int size, QWidget *parent)
    : QWidget(parent), m_letter(letter), m_colour(colour)
{
    setFixedSize(size, size);
}

void _LetterTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    // The corner radius is 26 % of the width, so the rounding scales with the tile.
    p.drawRoundedRect(rect(), width() * 0.26, width() * 0.26);
    QFont f = font();
    f.setBold(true);
    // Text longer than two characters gets 36 % of the width instead of 44 %, so it still fits.
    // int() truncates the size, so a 36 px tile with three characters gets 12 px.
    f.setPixelSize(int(width() * (m_letter.size() > 2 ? 0.36 : 0.44)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, m_letter);
}

// ---- _AppRoutesList ---------------------------------------------------------

_AppRoutesList::_AppRoutesList(std::function<void(AppRoute)> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Calling setRoutes() with an empty list puts the placeholder in place, so the list is never
    // blank before the first real data arrives.
    setRoutes({});
}

QString _AppRoutesList::secondLine(const AppRoute &route)
{
    // A chosen server takes priority over the action. Any action other than "proxy", including an
    // empty one, shows "直连".
    if (route.serverName)
        return *route.serverName;
    return route.action == QLatin1String("proxy") ? QStringLiteral("代理") : QStringLiteral("直连");
}

// The text is returned only while the list is empty; otherwise the result is an empty string.
QString _AppRoutesList::emptyText() const { return m_empty ? QStringLiteral("暂无应用分流规则") : QString(); }

void _AppRoutesList::setRoutes(const QList<AppRoute> &routes)
{
    // The static_cast relies on the constructor having installed a QVBoxLayout as this widget's
    // layout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Every item is removed, including dividers and the placeholder. Each widget is hidden at once
    // and destroyed later through deleteLater, which matters when this call is reached from inside
    // a row's own mouse handler.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_empty = routes.isEmpty();
    if (m_empty) {
        const ColorScheme &cs = Theme::scheme();
        auto *empty = new PlainLabel(QStringLiteral("暂无应用分流规则"), this);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(16, 18, 16, 18);
        empty->setStyleSheet(
            QStringLiteral("color: %1; font-style: italic; font-size: 13px;").arg(cs.onSurfaceVariant.name()));
        column->addWidget(empty);
    }
    // enabledNow holds only the ids passed in this call. A removed route is therefore forgotten,
    // and if it comes back later it appears without a fade.
    QHash<QString, bool> enabledNow;
    for (int i = 0; i < routes.size(); ++i) {
        const AppRoute &route = routes.at(i);
        // Dividers go only between rows, so n routes give n − 1 dividers.
        if (i > 0)
            column->addWidget(new _BlockDivider(this));
        auto *row = new _AppRouteRow(route, m_onTap, this);
        auto *effect = new QGraphicsOpacityEffect(row);
        const double target = route.enabled ? 1.0 : kDisabledOpacity;
        const auto before = m_enabledBefore.constFind(route.id);
        // A fade runs only when the id was seen last time with a different flag. For example,
        // disabled to enabled animates from 0.45 to 1.0 over 200 ms. A new id or an unchanged flag
        // sets the target opacity directly. The animation is parented to the effect and deletes
        // itself when it stops.
        if (before != m_enabledBefore.constEnd() && *before != route.enabled) {
            auto *fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(kFadeMs);
            fade->setStartValue(*before ? 1.0 : kDisabledOpacity);
            fade->setEndValue(target);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            effect->setOpacity(target);
        }
        row->setGraphicsEffect(effect);
        column->addWidget(row);
        m_rows << row;
        enabledNow.insert(route.id, route.enabled);
    }
    // The map is replaced rather than merged, so it always mirrors the most recent call.
    m_enabledBefore = enabledNow;
}

// ---- _AppAddRow -------------------------------------------------------------

_AppAddRow::_AppAddRow(std::function<void()> onAdd, std::function<void()> onCustom, QWidget *parent) : QWidget(parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 14, 8);
    m_add = new QPushButton(QStringLiteral("添加应用"), this);
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setIcon(LineIcon::icon(LineIconKind::add, cs.primary, 18));
    m_add->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 6px; font-size: 14px;"
                                        " font-weight: 600; }")
                             .arg(cs.primary.name()));
    row->addWidget(m_add);
    row->addStretch(1);
    m_custom = new QPushButton(QStringLiteral("自建"), this);
    m_custom->setCursor(Qt::PointingHandCursor);
    m_custom->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 13px;"
                                           " padding: 4px 14px; font-size: 13px; font-weight: 600; }")
                                .arg(cs.onSecondaryContainer.name(), cs.secondaryContainer.name()));
    row->addWidget(m_custom);
    // Each lambda holds its own copy of the callback and checks it first, so an empty
    // std::function makes its button do nothing.
    connect(m_add, &QPushButton::clicked, this, [onAdd] {
        if (onAdd)
            onAdd();
    });
    connect(m_custom, &QPushButton::clicked, this, [onCustom] {
        if (onCustom)
            onCustom();
    });
}
