#include "pages/home/node_sheet.h"

#include "pages/home/node_labels.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/errors/exception_text.h"
#include "platform/net/tcp_probe.h"
#include "providers/app_data_providers.h"
#include "providers/base_providers.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/screen_guard.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// One plain generator for every sheet of the run, made at first use; nothing
// secret uses it.
double uniformDraw()
{
    static std::mt19937 engine(std::random_device{}());
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    // Some standard libraries can round up to 1.0; the divisor must stay below 3.
    return r < 1.0 ? r : std::nextafter(1.0, 0.0);
}

std::function<double()> &randomSource()
{
    static std::function<double()> source = uniformDraw;
    return source;
}

NodeSheet::Probe &probe()
{
    static NodeSheet::Probe p;
    return p;
}

QCoro::Task<std::optional<qint64>> connectOnce(const Server &s)
{
    if (const NodeSheet::Probe &scripted = probe())
        return scripted(s.host, s.port, 5000);
    return TcpProbe::connectMs(s.host, s.port, 5000);
}

// A header action: its icon and label, or a turning spinner in place of the
// icon while the action runs.
class _ActionBtn : public QPushButton {
public:
    enum class Glyph { Speed, Network, Refresh };

    _ActionBtn(Glyph glyph, const QString &label, QWidget *parent) : QPushButton(label, parent), m_glyph(glyph)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setIconSize(QSize(16, 16));
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(1000);
        m_spin.setLoopCount(-1);
        connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { setIcon(drawIcon()); });
        setIcon(drawIcon());
    }

    void setState(const QString &label, bool running, bool enabled)
    {
        setText(label);
        setEnabled(enabled);
        if (running == m_running)
            return;
        m_running = running;
        if (running)
            m_spin.start();
        else
            m_spin.stop();
        setIcon(drawIcon());
    }

private:
    QIcon drawIcon() const
    {
        const qreal dpr = devicePixelRatioF();
        QPixmap pm(QSize(16, 16) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const QColor color = Theme::scheme().primary;
        const QRectF box(0, 0, 16, 16);
        if (m_running) {
            paintSpinnerArc(p, box, m_spin.currentValue().toDouble(), color, 2.0);
            return QIcon(pm);
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        switch (m_glyph) {
        case Glyph::Speed: // a gauge with its needle
            p.drawArc(QRectF(1.5, 3, 13, 13), 0, 180 * 16);
            p.drawLine(QPointF(8, 9.5), QPointF(11.5, 5.5));
            break;
        case Glyph::Network: { // up and down arrows
            p.drawLine(QPointF(5, 13.5), QPointF(5, 2.5));
            p.drawLine(QPointF(2, 5.5), QPointF(5, 2.5));
            p.drawLine(QPointF(8, 5.5), QPointF(5, 2.5));
            p.drawLine(QPointF(11, 2.5), QPointF(11, 13.5));
            p.drawLine(QPointF(8, 10.5), QPointF(11, 13.5));
            p.drawLine(QPointF(14, 10.5), QPointF(11, 13.5));
            break;
        }
        case Glyph::Refresh: { // a circular arrow
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
            QPainterPath head;
            head.moveTo(13.5, 1.5);
            head.lineTo(13.5, 5.5);
            head.lineTo(9.5, 5.5);
            p.drawPath(head);
            break;
        }
        }
        return QIcon(pm);
    }

    Glyph m_glyph;
    bool m_running = false;
    QVariantAnimation m_spin;
};

// The banner's round icon: a check on green, an exclamation mark on red.
QPixmap bannerIcon(bool success, qreal dpr)
{
    QPixmap pm(QSize(18, 18) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(success ? StatusColors::green() : StatusColors::red());
    p.drawEllipse(QRectF(0, 0, 18, 18));
    QPen pen(Qt::white, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (success) {
        QPainterPath check;
        check.moveTo(5, 9.5);
        check.lineTo(8, 12.5);
        check.lineTo(13, 6);
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    } else {
        p.drawLine(QPointF(9, 4.5), QPointF(9, 10.5));
        p.drawPoint(QPointF(9, 13.5));
    }
    return pm;
}

// One server row.
class _NodeCard : public QFrame {
public:
    _NodeCard(const Server &server, bool selected, const QHash<qint64, std::optional<int>> &latencies,
              const QHash<qint64, bool> &connectivity, std::function<void()> onTap, QWidget *parent)
        : QFrame(parent), m_server(server), m_onTap(std::move(onTap))
    {
        const ColorScheme &scheme = Theme::scheme();
        setObjectName(QStringLiteral("nodeCard"));
        QColor tint = scheme.primary;
        tint.setAlphaF(0.08);
        setStyleSheet(selected
                          ? QStringLiteral("#nodeCard { background: %1; border: 1.5px solid %2; border-radius: 12px; }")
                                .arg(tint.name(QColor::HexArgb), scheme.primary.name())
                          : QStringLiteral("#nodeCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(scheme.surface.name(), scheme.outlineVariant.name()));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);

        // _FlagBadge
        auto *flag = new QLabel(this);
        flag->setObjectName(QStringLiteral("flagBadge"));
        flag->setAlignment(Qt::AlignCenter);
        flag->setFixedSize(44, 44);
        flag->setTextFormat(Qt::RichText);
        flag->setText(
            QStringLiteral("<div style='font-size:18px'>%1</div><div style='font-size:9px; font-weight:700'>%2</div>")
                .arg(NodeLabels::sheetFlag(server.name), NodeLabels::regionCode(server.name).toHtmlEscaped()));
        QColor flagTint = selected ? scheme.primary : scheme.surfaceVariant;
        if (selected)
            flagTint.setAlphaF(0.15);
        flag->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(flagTint.name(QColor::HexArgb)));
        row->addWidget(flag);

        auto *mid = new QVBoxLayout;
        auto *name = new QLabel(this);
        name->setText(name->fontMetrics().elidedText(server.name, Qt::ElideRight, 260));
        name->setStyleSheet(selected ? QStringLiteral("font-weight: 700;") : QStringLiteral("font-weight: 500;"));
        mid->addWidget(name);
        auto *sub = new QHBoxLayout;
        auto *proto = new QLabel(server.type.toUpper(), this); // _ProtoTag
        QColor protoBg = StatusColors::blue();
        protoBg.setAlphaF(0.12);
        proto->setStyleSheet(
            QStringLiteral(
                "color: %1; background: %2; border-radius: 4px; padding: 0 4px; font-size: 10px; font-weight: 700;")
                .arg(StatusColors::blue().name(), protoBg.name(QColor::HexArgb)));
        sub->addWidget(proto);
        auto *rate = new QLabel(NodeLabels::rateText(server.rate), this);
        rate->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(scheme.onSurfaceVariant.name()));
        sub->addWidget(rate);
        sub->addStretch(1);
        mid->addLayout(sub);
        row->addLayout(mid, 1);

        const bool hasConn = connectivity.contains(server.id);
        const bool hasLatency = latencies.contains(server.id);
        if (hasConn) { // _ConnectivityBadge
            const bool ok = connectivity.value(server.id);
            auto *badge = new QLabel(ok ? QStringLiteral("✓") : QStringLiteral("✗"), this);
            badge->setObjectName(QStringLiteral("connectivityBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedSize(22, 22);
            badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 11px; font-weight: 700;")
                                     .arg((ok ? StatusColors::green() : StatusColors::red()).name()));
            row->addWidget(badge);
        }
        if (hasLatency) { // _LatencyBadge
            const std::optional<int> ms = latencies.value(server.id);
            auto *badge = new QLabel(NodeLabels::latencyText(ms), this);
            badge->setObjectName(QStringLiteral("latencyBadge"));
            badge->setStyleSheet(
                QStringLiteral("color: %1; font-weight: 700;").arg(NodeLabels::latencyColor(ms).name()));
            row->addWidget(badge);
        }
        if (!hasConn && !hasLatency && selected) {
            auto *check = new QLabel(QStringLiteral("✔"), this);
            check->setObjectName(QStringLiteral("selectedMark"));
            check->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(scheme.primary.name()));
            row->addWidget(check);
        }
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void tap()
    {
        if (m_onTap)
            m_onTap();
    }
    const Server &server() const { return m_server; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
    }

private:
    Server m_server;
    std::function<void()> m_onTap;
};

// Shows or hides `w` by growing or shrinking its height over `ms`; a call
// that does not change the target does nothing.
void animateShown(QWidget *w, bool shown, int ms)
{
    if (w->property("shownTarget").isValid() && w->property("shownTarget").toBool() == shown)
        return;
    w->setProperty("shownTarget", shown);
    auto *old = w->findChild<QPropertyAnimation *>(QStringLiteral("sizeAnimation"));
    delete old;
    auto *anim = new QPropertyAnimation(w, "maximumHeight", w);
    anim->setObjectName(QStringLiteral("sizeAnimation"));
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    const int full = std::max(w->sizeHint().height(), 1);
    if (shown) {
        w->setMaximumHeight(0);
        w->show();
        anim->setStartValue(0);
        anim->setEndValue(full);
        QObject::connect(anim, &QPropertyAnimation::finished, w, [w] { w->setMaximumHeight(QWIDGETSIZE_MAX); });
    } else {
        anim->setStartValue(std::min(w->height(), full));
        anim->setEndValue(0);
        QObject::connect(anim, &QPropertyAnimation::finished, w, [w] {
            if (!w->property("shownTarget").toBool())
                w->hide();
            w->setMaximumHeight(QWIDGETSIZE_MAX);
        });
    }
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void NodeSheet::setRandomSource(std::function<double()> source)
{
    randomSource() = source ? std::move(source) : std::function<double()>(uniformDraw);
}

void NodeSheet::setProbe(Probe p) { probe() = std::move(p); }

QString NodeSheet::updateBannerText(int count, const std::optional<QString> &subscriptionError)
{
    if (!subscriptionError)
        return QStringLiteral("更新成功，共 %1 个节点").arg(count);
    // Only a cache with nodes stands in for a failed update; an empty list
    // is the subscription's own answer (no proxies, none supported).
    if (count == 0)
        return *subscriptionError;
    return QStringLiteral("使用缓存节点（共%1个），更新失败：").arg(count) + *subscriptionError;
}

NodeSheet::NodeSheet(std::optional<qint64> selectedId, std::function<void(Server)> onSelected, QWidget *parent,
                     Container *container)
    : QWidget(parent), m_container(container ? container : Container::current()), m_selectedId(selectedId),
      m_onSelected(std::move(onSelected))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 8);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_latencyBtn = new _ActionBtn(_ActionBtn::Glyph::Speed, QStringLiteral("测延迟"), this);
    m_connectivityBtn = new _ActionBtn(_ActionBtn::Glyph::Network, QStringLiteral("连通性"), this);
    m_updateBtn = new _ActionBtn(_ActionBtn::Glyph::Refresh, QStringLiteral("更新"), this);
    auto *title = new QLabel(QStringLiteral("代理节点"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    header->addWidget(m_latencyBtn);
    header->addWidget(m_connectivityBtn);
    header->addWidget(title, 1);
    header->addWidget(m_updateBtn);
    column->addLayout(header);
    connect(m_latencyBtn, &QPushButton::clicked, this, [this] { _testLatencies(currentServers()); });
    connect(m_connectivityBtn, &QPushButton::clicked, this, [this] { _testConnectivity(currentServers()); });
    connect(m_updateBtn, &QPushButton::clicked, this, [this] { _updateNodes(); });

    m_note = new QLabel(QStringLiteral("* 延迟已校准，仅供参考，不代表实际网速"), this);
    m_note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::scheme().onSurfaceVariant.name()));
    m_note->hide();
    m_note->setProperty("shownTarget", false);
    column->addWidget(m_note);

    m_banner = new QFrame(this);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 6, 6, 6);
    m_bannerIcon = new QLabel(m_banner);
    m_bannerIcon->setFixedSize(18, 18);
    bannerRow->addWidget(m_bannerIcon, 0, Qt::AlignTop);
    m_bannerLabel = new QLabel(m_banner);
    m_bannerLabel->setWordWrap(true);
    bannerRow->addWidget(m_bannerLabel, 1);
    auto *closeBanner = new QToolButton(m_banner);
    closeBanner->setText(QStringLiteral("✕"));
    closeBanner->setAutoRaise(true);
    bannerRow->addWidget(closeBanner);
    connect(closeBanner, &QToolButton::clicked, this, &NodeSheet::closeBanner);
    m_banner->hide();
    m_banner->setProperty("shownTarget", false);
    column->addWidget(m_banner);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget(scroll);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(8);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);

    _bannerTimer.setSingleShot(true);
    _bannerTimer.setInterval(3000);
    connect(&_bannerTimer, &QTimer::timeout, this, [this] {
        _bannerText.reset();
        rebuildHeader();
    });

    m_container->watch(serversProvider, this, [this](const AsyncValue<QList<Server>> &) { rebuild(); });
    m_container->watch(
        tunnelServiceProvider,
        [](const std::shared_ptr<TunnelServiceBase> &s) { return s->status() == TunnelStatus::switching; }, this,
        [this](bool switching) {
            m_switching = switching;
            rebuild();
        });
}

NodeSheet::~NodeSheet() = default;

void NodeSheet::closeBanner()
{
    _bannerTimer.stop();
    _bannerText.reset();
    rebuildHeader();
}

QList<Server> NodeSheet::currentServers() const { return m_container->read(serversProvider).valueOr({}); }

QString NodeSheet::bodyText() const { return m_bodyText; }

QList<QWidget *> NodeSheet::cards() const { return m_cards; }

void NodeSheet::tapCard(int index)
{
    if (index >= 0 && index < m_cards.size())
        static_cast<_NodeCard *>(m_cards[index])->tap();
}

void NodeSheet::rebuildHeader()
{
    const bool testing = _testingLatency || _testingConnectivity;
    static_cast<_ActionBtn *>(m_latencyBtn)
        ->setState(_testingLatency ? QStringLiteral("测延迟中…") : QStringLiteral("测延迟"), _testingLatency, !testing);
    static_cast<_ActionBtn *>(m_connectivityBtn)
        ->setState(_testingConnectivity ? QStringLiteral("测试中…") : QStringLiteral("连通性"), _testingConnectivity,
                   !testing);
    static_cast<_ActionBtn *>(m_updateBtn)
        ->setState(_updating ? QStringLiteral("更新中…") : QStringLiteral("更新"), _updating, !testing && !_updating);
    animateShown(m_note, !_latencies.isEmpty(), 200);
    if (_bannerText) {
        const bool ok = _bannerSuccess;
        m_bannerIcon->setPixmap(bannerIcon(ok, devicePixelRatioF()));
        m_bannerLabel->setText(*_bannerText);
        m_banner->setStyleSheet(
            QStringLiteral(
                "QFrame { background: %1; border: 1px solid %2; border-radius: 10px; } QLabel { color: %3; border: none; }")
                .arg(ok ? "#DCFCE7" : "#FEE2E2", ok ? "#86EFAC" : "#FCA5A5", ok ? "#22C55E" : "#EF4444"));
    }
    animateShown(m_banner, _bannerText.has_value(), 280);
}

void NodeSheet::rebuild()
{
    rebuildHeader();
    for (QWidget *w : m_body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->deleteLater();
    m_cards.clear();
    while (QLayoutItem *item = m_bodyLayout->takeAt(0))
        delete item;
    m_bodyText.clear();
    m_spinnerShown = false;

    const AsyncValue<QList<Server>> servers = m_container->read(serversProvider);
    auto centred = [this](const QString &text) {
        auto *l = new QLabel(text, m_body);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        m_bodyLayout->addWidget(l);
        m_bodyText += text;
    };
    auto retry = [this](const QString &label) {
        auto *b = new QPushButton(label, m_body);
        connect(b, &QPushButton::clicked, this, [this] { m_container->invalidate(serversProvider); });
        m_bodyLayout->addWidget(b, 0, Qt::AlignHCenter);
    };
    if (servers.isLoading() && !servers.hasValue()) {
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(new Spinner(28, m_body), 0, Qt::AlignHCenter);
        m_spinnerShown = true;
    } else if (servers.hasError() && !servers.isLoading()) {
        centred(QStringLiteral("加载失败：") + servers.errorMessage());
        retry(QStringLiteral("重试"));
    } else if (servers.hasValue() && servers.value().isEmpty()) {
        centred(QStringLiteral("▤"));
        centred(QStringLiteral("暂无可用节点"));
        retry(QStringLiteral("重新获取"));
    } else if (servers.hasValue()) {
        for (const Server &s : servers.value()) {
            QWidget *card = makeCard(s);
            m_bodyLayout->addWidget(card);
            m_cards << card;
        }
    }
    m_bodyLayout->addStretch(1);
}

QWidget *NodeSheet::makeCard(const Server &s)
{
    std::function<void()> onTap;
    if (!m_switching) {
        onTap = [this, s] {
            ScreenGuard guard(this);
            if (m_onSelected)
                m_onSelected(s);
            if (!guard)
                return;
            if (BottomSheet *sheet = BottomSheet::of(this))
                sheet->close();
        };
    }
    return new _NodeCard(s, m_selectedId && *m_selectedId == s.id, _latencies, _connectivity, std::move(onTap), m_body);
}

void NodeSheet::refreshRow(qint64 serverId)
{
    rebuildHeader();
    for (int i = 0; i < m_cards.size(); ++i) {
        auto *old = static_cast<_NodeCard *>(m_cards.at(i));
        if (old->server().id != serverId)
            continue;
        QWidget *card = makeCard(old->server());
        delete m_bodyLayout->replaceWidget(old, card);
        m_cards[i] = card;
        // Deleted on a later turn like the full rebuild's cards; hidden now
        // so it is not drawn under its replacement meanwhile.
        old->hide();
        old->deleteLater();
    }
}

QCoro::Task<void> NodeSheet::_testLatencies(QList<Server> servers)
{
    if (servers.isEmpty() || _testingLatency || _testingConnectivity)
        co_return;
    ScreenGuard guard(this);
    Container *c = m_container;
    _testingLatency = true;
    _latencies.clear();
    rebuild();
    const double k = 2.0 + randomSource()();
    std::vector<QCoro::Task<void>> runs;
    for (const Server &s : servers) {
        runs.push_back([](ScreenGuard<NodeSheet> guard, Container *c, Server s, double k) -> QCoro::Task<void> {
            std::optional<int> shown;
            try {
                if (auto ms = co_await connectOnce(s))
                    shown = NodeLabels::calibratedLatency(*ms, k);
            } catch (...) {
            }
            if (guard) {
                guard->_latencies.insert(s.id, shown);
                guard->refreshRow(s.id);
            }
            c->update(serverLatenciesProvider, [&](QHash<qint64, std::optional<int>> map) {
                map.insert(s.id, shown);
                return map;
            });
        }(guard, c, s, k));
    }
    for (auto &run : runs)
        co_await run;
    if (guard) {
        _testingLatency = false;
        rebuild();
    }
}

QCoro::Task<void> NodeSheet::_testConnectivity(QList<Server> servers)
{
    if (servers.isEmpty() || _testingLatency || _testingConnectivity)
        co_return;
    ScreenGuard guard(this);
    _testingConnectivity = true;
    _connectivity.clear();
    rebuild();
    std::vector<QCoro::Task<void>> runs;
    for (const Server &s : servers) {
        runs.push_back([](ScreenGuard<NodeSheet> guard, Server s) -> QCoro::Task<void> {
            bool ok = false;
            try {
                ok = (co_await connectOnce(s)).has_value();
            } catch (...) {
            }
            if (guard) {
                guard->_connectivity.insert(s.id, ok);
                guard->refreshRow(s.id);
            }
        }(guard, s));
    }
    for (auto &run : runs)
        co_await run;
    if (guard) {
        _testingConnectivity = false;
        rebuild();
    }
}

QCoro::Task<void> NodeSheet::_updateNodes()
{
    if (_updating || _testingLatency || _testingConnectivity)
        co_return;
    ScreenGuard guard(this);
    Container *c = m_container;
    _updating = true;
    _latencies.clear();
    _connectivity.clear();
    rebuild();
    try {
        c->invalidate(serversProvider);
        const QList<Server> servers = co_await c->future(serversProvider);
        if (!guard)
            co_return;
        _updating = false;
        // The adapter's last failure tells whether the list came from the cache.
        const std::optional<QString> error = c->read(panelAdapterProvider)->lastSubscriptionError();
        _showBanner(updateBannerText(int(servers.size()), error), !error);
    } catch (const std::exception &e) {
        if (!guard)
            co_return;
        _updating = false;
        _showBanner(QStringLiteral("更新失败：") + exceptionText(e), false);
    } catch (...) {
        if (!guard)
            co_return;
        _updating = false;
        _showBanner(QStringLiteral("更新失败"), false);
    }
}

void NodeSheet::_showBanner(const QString &text, bool success)
{
    _bannerTimer.stop();
    _bannerText = text;
    _bannerSuccess = success;
    rebuild();
    _bannerTimer.start();
}
