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
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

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
    p.drawRoundedRect(rect(), width() * 0.26, width() * 0.26);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(int(width() * (m_letter.size() > 2 ? 0.36 : 0.44)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, m_letter);
}

// One row in sight: a route's tile, name and second line, bound to
// whichever route scrolls into its place; it opens that route's options
// when tapped.
class _AppRouteRow : public QWidget {
public:
    _AppRouteRow(std::function<void(AppRoute)> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("appRouteRow"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(_AppRoutesList::kRowHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 9, 12, 9);
        row->setSpacing(12);
        m_tileHolder = new QHBoxLayout;
        m_tileHolder->setContentsMargins(0, 0, 0, 0);
        row->addLayout(m_tileHolder);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_name = new _ElidedLabel(this);
        m_name->setObjectName(QStringLiteral("routeName"));
        texts->addWidget(m_name);
        m_second = new PlainLabel(this);
        m_second->setObjectName(QStringLiteral("routeSecondLine"));
        texts->addWidget(m_second);
        row->addLayout(texts, 1);
        const ColorScheme &cs = Theme::scheme();
        auto *chevron = new PlainLabel(this);
        chevron->setPixmap(LineIcon::pixmap(LineIconKind::chevronRight, cs.onSurfaceVariant, 18, devicePixelRatioF()));
        row->addWidget(chevron);
        m_effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_effect);
    }

    void bind(const AppRoute &route)
    {
        const bool sameRoute = m_bound && m_route.id == route.id;
        const bool enabledBefore = m_route.enabled;
        if (!(m_bound && m_route == route)) {
            const ColorScheme &cs = Theme::scheme();
            if (!m_bound || m_route.iconLetter != route.iconLetter || m_route.iconColor != route.iconColor) {
                delete m_tile;
                m_tile = new _LetterTile(route.iconLetter, QColor::fromRgba(route.iconColor), 36, this);
                m_tileHolder->addWidget(m_tile);
            }
            setAccessibleName(DisplayName::clean(route.name));
            m_name->setFullText(DisplayName::clean(route.name));
            m_name->setStyleSheet(
                QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(cs.onSurface.name()));
            m_second->setText(_AppRoutesList::secondLine(route));
            m_second->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                        .arg((route.serverName ? cs.primary : cs.onSurfaceVariant).name()));
        }
        m_route = route;
        m_bound = true;
        const double target = route.enabled ? 1.0 : _AppRoutesList::kDisabledOpacity;
        if (m_fade) {
            m_fade->stop();
            delete m_fade;
        }
        // The same route changed its switch in sight: it fades.
        if (sameRoute && enabledBefore != route.enabled) {
            m_fade = new QPropertyAnimation(m_effect, "opacity", this);
            m_fade->setDuration(_AppRoutesList::kFadeMs);
            m_fade->setStartValue(enabledBefore ? 1.0 : _AppRoutesList::kDisabledOpacity);
            m_fade->setEndValue(target);
            m_fade->start();
        } else {
            m_effect->setOpacity(target);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap && m_bound)
            m_onTap(m_route);
    }

private:
    AppRoute m_route;
    bool m_bound = false;
    std::function<void(AppRoute)> m_onTap;
    QHBoxLayout *m_tileHolder;
    _LetterTile *m_tile = nullptr;
    _ElidedLabel *m_name;
    PlainLabel *m_second;
    QGraphicsOpacityEffect *m_effect;
    QPointer<QPropertyAnimation> m_fade;
};

// ---- _AppRoutesList ---------------------------------------------------------

_AppRoutesList::_AppRoutesList(std::function<void(AppRoute)> onTap, QWidget *parent)
    : QAbstractScrollArea(parent), m_onTap(std::move(onTap))
{
    setAccessibleName(QStringLiteral("应用分流规则"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowPitch);
    m_empty = new PlainLabel(QStringLiteral("暂无应用分流规则"), viewport());
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(16, 18, 16, 18);
    m_empty->setStyleSheet(
        QStringLiteral("color: %1; font-style: italic; font-size: 13px;").arg(Theme::scheme().onSurfaceVariant.name()));
    setRoutes({});
}

QString _AppRoutesList::secondLine(const AppRoute &route)
{
    if (route.serverName)
        return *route.serverName;
    return route.action == QLatin1String("proxy") ? QStringLiteral("代理") : QStringLiteral("直连");
}

QString _AppRoutesList::emptyText() const
{
    return m_routes.isEmpty() ? QStringLiteral("暂无应用分流规则") : QString();
}

QList<QWidget *> _AppRoutesList::rows() const
{
    QList<QWidget *> out;
    for (_AppRouteRow *r : m_pool) {
        if (!r->isHidden())
            out << r;
    }
    return out;
}

void _AppRoutesList::setRoutes(const QList<AppRoute> &routes)
{
    m_routes = routes;
    m_empty->setVisible(routes.isEmpty());
    const int rows = int(qMin<qsizetype>(routes.size(), kShownRows));
    setFixedHeight(routes.isEmpty() ? m_empty->sizeHint().height() : rows * kRowPitch - 1);
    updateExtent();
}

void _AppRoutesList::scrollToRow(int row)
{
    if (row < 0 || row >= m_routes.size())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = row * kRowPitch;
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRowHeight > bar->value() + viewport()->height())
        bar->setValue(top + kRowHeight - viewport()->height());
}

void _AppRoutesList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateExtent();
}

void _AppRoutesList::scrollContentsBy(int, int) { placeRows(); }

void _AppRoutesList::updateExtent()
{
    const int height = viewport()->height();
    const qint64 content = m_routes.isEmpty() ? 0 : qint64(m_routes.size()) * kRowPitch - 1;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(qMax(1, height));
    const qint64 range = std::clamp<qint64>(content - height, 0, std::numeric_limits<int>::max());
    bar->setRange(0, int(range));
    m_empty->setGeometry(0, 0, viewport()->width(), m_empty->sizeHint().height());
    placeRows();
}

void _AppRoutesList::placeRows()
{
    const int offset = verticalScrollBar()->value();
    const int width = viewport()->width();
    // A list on a tab not shown yet has had no layout: its own fixed height
    // says how many rows it shows.
    const int height = qMax(viewport()->height(), this->height());
    const int count = int(m_routes.size());
    const int first = offset / kRowPitch;
    const int last = count == 0 ? -1 : qMin(count - 1, (offset + qMax(height, 1) - 1) / kRowPitch);
    const int needed = qMax(0, last - first + 1);
    while (m_pool.size() < needed)
        m_pool << new _AppRouteRow(m_onTap, viewport());
    for (int k = 0; k < m_pool.size(); ++k) {
        _AppRouteRow *row = m_pool.at(k);
        if (k >= needed) {
            row->hide();
            continue;
        }
        const int index = first + k;
        row->bind(m_routes.at(index));
        row->setGeometry(0, index * kRowPitch - offset, width, kRowHeight);
        row->show();
    }
    viewport()->update();
}

void _AppRoutesList::paintEvent(QPaintEvent *)
{
    if (m_routes.size() < 2)
        return;
    QPainter p(viewport());
    const int offset = verticalScrollBar()->value();
    const int first = qMax(1, offset / kRowPitch);
    for (int i = first; i < m_routes.size(); ++i) {
        const int y = i * kRowPitch - 1 - offset;
        if (y >= viewport()->height())
            break;
        _BlockDivider::draw(p, y, viewport()->width());
    }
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
    connect(m_add, &QPushButton::clicked, this, [onAdd] {
        if (onAdd)
            onAdd();
    });
    connect(m_custom, &QPushButton::clicked, this, [onCustom] {
        if (onCustom)
            onCustom();
    });
}
