/*
 * Builds the node sheet: a header with three actions, a calibration note, a dismissible banner,
 * and a body that shows either a state message or the list of servers. Server data comes from
 * serversProvider, and each change calls showServers, which picks the loading, error, empty or
 * list state and feeds the list into NodeListModel. The three actions run as detached coroutines
 * gated by the _testing and _updating flags. Each result writes into the model and calls
 * rebuildHeader, which derives the button states, the note and the banner from those flags. A
 * ScreenGuard is checked after every await, since the sheet can be destroyed while a probe or
 * update is pending.
 */
#include "pages/home/node_sheet.h"

#include "pages/error_text.h"
#include "pages/home/node_card_delegate.h"
#include "pages/home/node_labels.h"
#include "pages/home/node_list_model.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "platform/net/tcp_probe.h"
#include "providers/app_data_providers.h"
#include "providers/base_providers.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"
#include "widgets/action_button.h"
#include "widgets/bottom_sheet.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/spin_turn.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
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
    // The engine is seeded once and shared by every sheet, because it is a function-local static.
    static std::mt19937 engine(std::random_device{}());
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    // Some standard libraries can round up to 1.0; the divisor must stay below 3.
    return r < 1.0 ? r : std::nextafter(1.0, 0.0);
}

std::function<double()> &randomSource()
{
    // Replaced through setRandomSource, and read once per latency run to pick the divisor.
    static std::function<double()> source = uniformDraw;
    return source;
}

NodeSheet::Probe &probe()
{
    // Empty by default, so connectOnce uses TcpProbe until setProbe installs a function.
    static NodeSheet::Probe p;
    return p;
}

QCoro::Task<std::optional<qint64>> connectOnce(const Server &s)
{
    // An installed probe, tested through std::function's bool conversion, takes precedence over
    // the real TCP connect. Either way the result is the elapsed milliseconds, or nullopt when no
    // connection was made.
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
        setIcon(drawIcon());
    }

    // Text and enabled state are applied on every call, but the icon is redrawn only when running
    // flips. While running, SpinTurn's callback redraws the icon at each turn.
    void setState(const QString &label, bool running, bool enabled)
    {
        setText(label);
        setEnabled(enabled);
        if (running == m_running)
            return;
        m_running = running;
        m_spin.setTurning(running);
        setIcon(drawIcon());
    }

private:
    QIcon drawIcon() const
    {
        // The pixmap is scaled by the device pixel ratio and tagged with it, so a 16×16 logical
        // icon stays sharp on high-density screens.
        const qreal dpr = devicePixelRatioF();
        QPixmap pm(QSize(16, 16) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const QColor color = Theme::scheme().primary;
        const QRectF box(0, 0, 16, 16);
        // While running, only the spinner arc at the current angle is drawn, and the glyph is left
        // out.
        if (m_running) {
            paintSpinnerArc(p, box, m_spin.angle(), color, 2.0);
            return QIcon(pm);
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        switch (m_glyph) {
        case Glyph::Speed: // a gauge with its needle
            // Angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half circle as
            // the gauge.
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
            // The arc starts at 60° and spans 280°, leaving an 80° gap at the upper right where
            // the arrow head is drawn.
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
    // The callback runs drawIcon, which reads m_running and m_glyph. Both are declared earlier, so
    // they are initialised before m_spin.
    SpinTurn m_spin{this, [this] { setIcon(drawIcon()); }};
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
    // Green or red fill per outcome; the white pen then draws the check or the exclamation mark on
    // top.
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

// Shows or hides `w` by growing or shrinking its height over `ms`; a call
// that does not change the target does nothing.
void animateShown(QWidget *w, bool shown, int ms)
{
    // The "shownTarget" property records the last requested state. It is invalid at first, so the
    // first call on a fresh widget always animates. The sheet presets it to false on hidden
    // widgets so that an early hide does nothing.
    if (w->property("shownTarget").isValid() && w->property("shownTarget").toBool() == shown)
        return;
    w->setProperty("shownTarget", shown);
    // Deletes any animation still running on this widget so that two animations never drive
    // maximumHeight at once.
    auto *old = w->findChild<QPropertyAnimation *>(QStringLiteral("sizeAnimation"));
    delete old;
    auto *anim = new QPropertyAnimation(w, "maximumHeight", w);
    anim->setObjectName(QStringLiteral("sizeAnimation"));
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    // The height is at least 1, so the show animation always has a nonzero end.
    const int full = std::max(w->sizeHint().height(), 1);
    if (shown) {
        w->setMaximumHeight(0);
        w->show();
        anim->setStartValue(0);
        anim->setEndValue(full);
        // After growing, the height cap is lifted so the widget can follow later changes in its
        // content.
        QObject::connect(anim, &QPropertyAnimation::finished, w, [w] { w->setMaximumHeight(QWIDGETSIZE_MAX); });
    } else {
        // Shrinks from the current height, capped at the hint, so a widget taller than its hint
        // does not jump.
        anim->setStartValue(std::min(w->height(), full));
        anim->setEndValue(0);
        QObject::connect(anim, &QPropertyAnimation::finished, w, [w] {
            // The target is read again when the animation finishes, and the widget is hidden only
            // if the target is still hidden.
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
    // An empty function restores the default uniform draw.
    randomSource() = source ? std::move(source) : std::function<double()>(uniformDraw);
}

void NodeSheet::setProbe(Probe p) { probe() = std::move(p); }

// Examples: 12 nodes and no error give the success text with 12. An error with 0 nodes gives the
// error text alone. An error with 5 nodes gives the cached-nodes text followed by the error.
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
    // detachTask runs the coroutine without awaiting it. The server list is read when the button
    // is clicked.
    connect(m_latencyBtn, &QPushButton::clicked, this, [this] {
        detachTask(_testLatencies(currentServers()), lcUi(), QStringLiteral("[ui] node sheet test latencies"));
    });
    connect(m_connectivityBtn, &QPushButton::clicked, this, [this] {
        detachTask(_testConnectivity(currentServers()), lcUi(), QStringLiteral("[ui] node sheet test connectivity"));
    });
    connect(m_updateBtn, &QPushButton::clicked, this,
            [this] { detachTask(_updateNodes(), lcUi(), QStringLiteral("[ui] node sheet update nodes")); });

    m_note = new QLabel(QStringLiteral("* 延迟已校准，仅供参考，不代表实际网速"), this);
    m_note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::scheme().onSurfaceVariant.name()));
    m_note->hide();
    // Preset so that rebuildHeader's first hide request on the note is a no-op rather than an
    // animation.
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
    closeBanner->setAccessibleName(QStringLiteral("关闭"));
    closeBanner->setAutoRaise(true);
    bannerRow->addWidget(closeBanner);
    connect(closeBanner, &QToolButton::clicked, this, &NodeSheet::closeBanner);
    m_banner->hide();
    // Same preset for the banner, which starts hidden.
    m_banner->setProperty("shownTarget", false);
    column->addWidget(m_banner);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    // The state messages (loading, failed, empty) in place of the list.
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(8);
    column->addWidget(m_body, 1);

    m_model = new NodeListModel(this);
    // The initial selection is set before any rows exist. data reads it by id once setServers
    // fills the rows.
    m_model->setSelectedId(m_selectedId);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("nodeList"));
    m_list->setAccessibleName(QStringLiteral("代理节点"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Selection and editing are off: the chosen node is the model's SelectedRole, and clicks only
    // call choose.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    // The delegate is parented to the list, so it lives as long as the view that uses it.
    m_list->setItemDelegate(new NodeCardDelegate(m_list));
    m_list->setModel(m_model);
    m_list->hide();
    column->addWidget(m_list, 1);
    // A click chooses the row, and so does Enter on the focused row; a style
    // that activates on a single click sends both for one click.
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex &at) { choose(at.row()); });
    if (!m_list->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_list))
        connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &at) { choose(at.row()); });

    // A single 3-second shot hides the banner. _showBanner restarts it for each new message, and
    // closeBanner stops it.
    _bannerTimer.setSingleShot(true);
    _bannerTimer.setInterval(3000);
    connect(&_bannerTimer, &QTimer::timeout, this, [this] {
        _bannerText.reset();
        rebuildHeader();
    });

    // Every change of the provider, whether loading, value or error, rebuilds the body.
    m_container->watch(serversProvider, this, [this](const AsyncValue<QList<Server>> &) { showServers(); });
    // The selector reduces the tunnel service to whether it is switching. While it is, choose
    // ignores clicks and the list shows an arrow cursor.
    m_container->watch(
        tunnelServiceProvider,
        [](const std::shared_ptr<TunnelServiceBase> &s) { return s->status() == TunnelStatus::switching; }, this,
        [this](bool switching) {
            m_switching = switching;
            m_list->setCursor(switching ? Qt::ArrowCursor : Qt::PointingHandCursor);
        });
}

NodeSheet::~NodeSheet() = default;

void NodeSheet::closeBanner()
{
    _bannerTimer.stop();
    _bannerText.reset();
    rebuildHeader();
}

// Returns an empty list while the provider has no value, and the tests then return at once.
QList<Server> NodeSheet::currentServers() const { return m_container->read(serversProvider).valueOr({}); }

const QHash<qint64, std::optional<int>> &NodeSheet::latencies() const { return m_model->latencies(); }

const QHash<qint64, bool> &NodeSheet::connectivity() const { return m_model->connectivity(); }

QString NodeSheet::bodyText() const { return m_bodyText; }

// Reports 0 while the list is hidden, for example during loading or after an error, even if the
// model still holds older rows.
int NodeSheet::rowCount() const { return m_list->isHidden() ? 0 : m_model->rowCount(); }

void NodeSheet::choose(int row)
{
    // Ignored while the tunnel is switching, and for out-of-range rows.
    if (m_switching || row < 0 || row >= m_model->rowCount())
        return;
    const Server server = m_model->serverAt(row);
    // The callback may destroy this sheet. The guard is checked before touching the sheet again,
    // and the surrounding bottom sheet is closed only if the sheet still exists.
    ScreenGuard guard(this);
    if (m_onSelected)
        m_onSelected(server);
    if (!guard)
        return;
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->close();
}

void NodeSheet::rebuildHeader()
{
    // Either test disables all three buttons. The update button is also disabled while an update
    // runs.
    const bool testing = _testingLatency || _testingConnectivity;
    static_cast<_ActionBtn *>(m_latencyBtn)
        ->setState(_testingLatency ? QStringLiteral("测延迟中…") : QStringLiteral("测延迟"), _testingLatency, !testing);
    static_cast<_ActionBtn *>(m_connectivityBtn)
        ->setState(_testingConnectivity ? QStringLiteral("测试中…") : QStringLiteral("连通性"), _testingConnectivity,
                   !testing);
    static_cast<_ActionBtn *>(m_updateBtn)
        ->setState(_updating ? QStringLiteral("更新中…") : QStringLiteral("更新"), _updating, !testing && !_updating);
    // The calibration note is visible exactly when the model holds at least one latency entry.
    animateShown(m_note, !latencies().isEmpty(), 200);
    // Restyled only when it changes: a test's results each pass here.
    if (_bannerText && (m_bannerShown != _bannerText || m_bannerShownSuccess != _bannerSuccess)) {
        m_bannerShown = _bannerText;
        m_bannerShownSuccess = _bannerSuccess;
        const bool ok = _bannerSuccess;
        m_bannerIcon->setPixmap(bannerIcon(ok, devicePixelRatioF()));
        m_bannerLabel->setText(*_bannerText);
        m_banner->setStyleSheet(
            QStringLiteral(
                "QFrame { background: %1; border: 1px solid %2; border-radius: 10px; } QLabel { color: %3; border: none; }")
                .arg(ok ? "#DCFCE7" : "#FEE2E2", ok ? "#86EFAC" : "#FCA5A5", ok ? "#22C55E" : "#EF4444"));
    }
    // Runs even when the text did not change, since animateShown does nothing for an unchanged
    // target.
    animateShown(m_banner, _bannerText.has_value(), 280);
}

void NodeSheet::showServers()
{
    // Clears the body: widgets are deleted later because a retry button can be the sender of the
    // current signal, and the layout items, including stretches, are removed now.
    rebuildHeader();
    for (QWidget *w : m_body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->deleteLater();
    while (QLayoutItem *item = m_bodyLayout->takeAt(0))
        delete item;
    m_retry = nullptr;
    m_bodyText.clear();
    m_spinnerShown = false;

    const AsyncValue<QList<Server>> servers = m_container->read(serversProvider);
    auto centred = [this](const QString &text) {
        auto *l = new PlainLabel(text, m_body);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        m_bodyLayout->addWidget(l);
        m_bodyText += text;
    };
    auto retry = [this](const QString &label) {
        m_retry = new ActionButton(ButtonLook::filled, label, m_body);
        connect(m_retry, &QPushButton::clicked, this, [this] { m_container->invalidate(serversProvider); });
        m_bodyLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    };
    // The list stays shown while a reload is pending with a previous value. An error during
    // loading still counts as loading. Only a settled error or an empty value replaces the list.
    const bool listed =
        servers.hasValue() && !servers.value().isEmpty() && !(servers.hasError() && !servers.isLoading());
    // A first load without any value shows a spinner between two stretches, which centres it
    // vertically.
    if (servers.isLoading() && !servers.hasValue()) {
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(new Spinner(28, m_body), 0, Qt::AlignHCenter);
        m_spinnerShown = true;
    } else if (servers.hasError() && !servers.isLoading()) {
        // Retry invalidates the provider. The watch then calls showServers again, first with the
        // loading state.
        centred(QStringLiteral("加载失败：") + ErrorText::withoutLeadingException(servers.errorMessage()));
        retry(QStringLiteral("重试"));
    } else if (servers.hasValue() && servers.value().isEmpty()) {
        centred(QStringLiteral("▤"));
        centred(QStringLiteral("暂无可用节点"));
        retry(QStringLiteral("重新获取"));
    }
    // The trailing stretch pushes the messages and the retry button to the top of the body.
    m_bodyLayout->addStretch(1);
    // setServers runs only for a nonempty list. An unchanged list keeps its rows and the scroll
    // position.
    if (listed)
        m_model->setServers(servers.value());
    m_body->setVisible(!listed);
    m_list->setVisible(listed);
}

QCoro::Task<void> NodeSheet::_testLatencies(QList<Server> servers)
{
    // A test is refused while any test runs. The header buttons are already disabled then, but a
    // direct call can still arrive.
    if (servers.isEmpty() || _testingLatency || _testingConnectivity)
        co_return;
    ScreenGuard guard(this);
    Container *c = m_container;
    _testingLatency = true;
    m_model->clearLatencies();
    rebuildHeader();
    // The draw lies in [0, 1), so 2 ≤ k < 3. A draw of 0.5 gives k = 2.5, so a 250 ms connect
    // shows 100 ms. One k serves the whole run.
    const double k = 2.0 + randomSource()();
    std::vector<QCoro::Task<void>> runs;
    for (const Server &s : servers) {
        // The lambda captures nothing and takes its values as parameters, so the coroutine frame
        // owns copies. Captures or references would dangle once the loop moves on. All tasks are
        // created before any is awaited.
        runs.push_back([](ScreenGuard<NodeSheet> guard, Container *c, Server s, double k) -> QCoro::Task<void> {
            std::optional<int> shown;
            // A failed connect or any exception leaves shown empty, which is shown as "超时".
            try {
                if (auto ms = co_await connectOnce(s))
                    shown = NodeLabels::calibratedLatency(*ms, k);
            } catch (...) {
            }
            if (guard) {
                guard->m_model->setLatency(s.id, shown);
                guard->rebuildHeader();
            }
            // The shared latency map is updated even if the sheet is gone, through the container
            // pointer copied before the first await.
            c->update(serverLatenciesProvider, [&](QHash<qint64, std::optional<int>> map) {
                map.insert(s.id, shown);
                return map;
            });
        }(guard, c, s, k));
    }
    // Awaited in list order, but each result is written when its own probe finishes, so rows fill
    // in as answers arrive.
    for (auto &run : runs)
        co_await run;
    // The flag is a member of the sheet, so it is reset only while the sheet still exists.
    if (guard) {
        _testingLatency = false;
        rebuildHeader();
    }
}

QCoro::Task<void> NodeSheet::_testConnectivity(QList<Server> servers)
{
    if (servers.isEmpty() || _testingLatency || _testingConnectivity)
        co_return;
    ScreenGuard guard(this);
    _testingConnectivity = true;
    m_model->clearConnectivity();
    rebuildHeader();
    std::vector<QCoro::Task<void>> runs;
    for (const Server &s : servers) {
        // Reachable means the connect returned a time. Unlike the latency run, nothing is written
        // to a provider.
        runs.push_back([](ScreenGuard<NodeSheet> guard, Server s) -> QCoro::Task<void> {
            bool ok = false;
            try {
                ok = (co_await connectOnce(s)).has_value();
            } catch (...) {
            }
            if (guard) {
                guard->m_model->setConnectivity(s.id, ok);
                guard->rebuildHeader();
            }
        }(guard, s));
    }
    for (auto &run : runs)
        co_await run;
    if (guard) {
        _testingConnectivity = false;
        rebuildHeader();
    }
}

// An update is refused while either test or another update runs. The update clears both kinds of
// result before refetching.
QCoro::Task<void> NodeSheet::_updateNodes()
{
    if (_updating || _testingLatency || _testingConnectivity)
        co_return;
    ScreenGuard guard(this);
    Container *c = m_container;
    _updating = true;
    m_model->clearLatencies();
    m_model->clearConnectivity();
    rebuildHeader();
    try {
        c->invalidate(serversProvider);
        // The awaited value is the refetched list. Meanwhile the watch on serversProvider rebuilds
        // the body through its loading and loaded states.
        const QList<Server> servers = co_await c->future(serversProvider);
        if (!guard)
            co_return;
        // The flag is cleared before _showBanner so that its rebuildHeader re-enables the update
        // button.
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
    // Stopping and restarting the timer gives each message its own full 3 seconds. rebuildHeader
    // restyles the banner only if its text or outcome changed.
    _bannerTimer.stop();
    _bannerText = text;
    _bannerSuccess = success;
    rebuildHeader();
    _bannerTimer.start();
}
