/*
 * Builds the home connect card and keeps it in step with the tunnel engine held in the container.
 * The constructor stacks the mode selector, connect button, status text, speed chart and node bar,
 * then watches the engine and proxy-mode providers. Each engine notice goes through engineChanged,
 * which compares a Shown snapshot so the whole card is redrawn only when status, start time, IP or
 * message differ; otherwise only the elapsed clock advances, and the rates always go to the chart.
 * The clock counts from m_connectedAtMs and ticks on the chart's SecondBeat. A press sets
 * m_pressPending and runs the connect action detached, clearing the flag through a guarded pointer
 * when it ends.
 */
#include "pages/home/tunnel_card.h"

#include "pages/home/connect_action.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_format.h"
#include "pages/home/node_bar.h"
#include "pages/home/speed_chart.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/second_beat.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"
#include "widgets/ticker_label.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Only connecting and switching use the engine's message, each with a fixed fallback; connected
// formats elapsedMs with a missing value taken as zero. Disconnecting yields an empty second line,
// which setState takes as "hide it". The final return is reached only for a value outside the
// enum.
_StatusLabel::Texts _StatusLabel::textsFor(TunnelStatus status, std::optional<qint64> elapsedMs,
                                           const std::optional<QString> &statusMessage)
{
    switch (status) {
    case TunnelStatus::disconnected:
        return {QStringLiteral("未连接"), QStringLiteral("等待连接到安全网络"), Tone::muted};
    case TunnelStatus::connecting:
        return {QStringLiteral("连接中…"), statusMessage.value_or(QStringLiteral("正在建立安全连接")), Tone::orange};
    case TunnelStatus::connected:
        return {QStringLiteral("已连接"), QStringLiteral("已连接 ") + HomeFormat::clock(elapsedMs.value_or(0)),
                Tone::green};
    case TunnelStatus::switching:
        return {QStringLiteral("切换中…"), statusMessage.value_or(QStringLiteral("正在切换节点")), Tone::green};
    case TunnelStatus::disconnecting: return {QStringLiteral("断开中…"), QString(), Tone::muted};
    case TunnelStatus::error: return {QStringLiteral("连接失败"), QStringLiteral("请检查节点配置或网络"), Tone::error};
    }
    return {};
}

QColor _StatusLabel::colourOf(Tone tone)
{
    switch (tone) {
    case Tone::orange: // the tab's connecting colour, as on the button
        return StatusColors::amber();
    case Tone::green: return StatusColors::green();
    case Tone::error: return Theme::scheme().error;
    // Muted falls out of the switch to the same secondary-text colour used elsewhere on the card.
    case Tone::muted: break;
    }
    return Theme::scheme().onSurfaceVariant;
}

_StatusLabel::_StatusLabel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_title = new PlainLabel(this);
    m_second = new TickerLabel(this);
    m_ip = new PlainLabel(this);
    // The cast gives the braced list one element type, QLabel pointer, so the TickerLabel can sit
    // beside the two PlainLabels.
    for (QLabel *l : {m_title, static_cast<QLabel *>(m_second), m_ip}) {
        l->setAlignment(Qt::AlignCenter);
        // The clock line keeps its own size; centred like the others.
        column->addWidget(l, 0, l == m_second ? Qt::AlignHCenter : Qt::Alignment());
    }
    // The clock line fills itself with the card's own colour, which lies
    // beneath it: its new second is painted alone, not the card and the page
    // under it too.
    QPalette fill = m_second->palette();
    fill.setColor(QPalette::Window, Theme::scheme().surface);
    m_second->setPalette(fill);
    // The label fills its background only when the surface colour is fully opaque (alpha 255);
    // with a translucent surface it stays unfilled.
    m_second->setAutoFillBackground(Theme::scheme().surface.alpha() == 255);
}

void _StatusLabel::setState(TunnelStatus status, std::optional<qint64> elapsedMs, std::optional<QString> publicIp,
                            std::optional<QString> statusMessage)
{
    const ColorScheme &scheme = Theme::scheme();
    // Stored so that setElapsed can tell whether clock ticks still apply.
    m_status = status;
    const Texts t = textsFor(status, elapsedMs, statusMessage);
    const QColor colour = colourOf(t.tone);
    m_title->setText(t.title);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(colour.name()));
    m_second->showText(t.second);
    m_second->setVisible(!t.second.isEmpty());
    m_second->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name()));
    // The IP line shows only when connected with a known address; while hidden its old text and
    // style are left as they are.
    const bool showIp = status == TunnelStatus::connected && publicIp.has_value();
    m_ip->setVisible(showIp);
    if (showIp) {
        m_ip->setText(QStringLiteral("☉ ") + *publicIp);
        m_ip->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(scheme.onSurfaceVariant.name()));
    }
}

void _StatusLabel::setElapsed(qint64 elapsedMs)
{
    // Ignored unless the last state was connected, so a beat arriving after a disconnect cannot
    // put a clock back on the second line.
    if (m_status == TunnelStatus::connected)
        m_second->showText(textsFor(m_status, elapsedMs, std::nullopt).second);
}

QString _StatusLabel::title() const { return m_title->text(); }
// Hidden lines read as empty, so callers see what is on screen rather than stale text.
QString _StatusLabel::second() const { return m_second->isHidden() ? QString() : m_second->text(); }
QString _StatusLabel::ipLine() const { return m_ip->isHidden() ? QString() : m_ip->text(); }

_ModeSelector::_ModeSelector(std::function<void(ProxyMode)> onTap, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("modeSelector"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#modeSelector { background: %1; border-radius: 12px; }")
                      .arg(Theme::scheme().surfaceVariant.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    m_rules = new QPushButton(QStringLiteral("⇆ 智能分流"), this); // _ModeTab
    m_global = new QPushButton(QStringLiteral("◍ 全局代理"), this);
    for (QPushButton *b : {m_rules, m_global}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(34);
        row->addWidget(b, 1);
    }
    // The taps only report the mode; the tabs change look later, when setMode is called from the
    // mode provider's watch.
    connect(m_rules, &QPushButton::clicked, this, [onTap] { onTap(ProxyMode::rules); });
    connect(m_global, &QPushButton::clicked, this, [onTap] { onTap(ProxyMode::global); });
}

void _ModeSelector::setMode(ProxyMode mode)
{
    const ColorScheme &scheme = Theme::scheme();
    const QString raised =
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 9px; font-weight: 700; }")
            .arg(scheme.surface.name(), scheme.primary.name());
    const QString flat = QStringLiteral("QPushButton { background: transparent; color: %1; border: none; }")
                             .arg(scheme.onSurfaceVariant.name());
    // A mode that is neither rules nor global leaves both tabs flat.
    m_rules->setStyleSheet(mode == ProxyMode::rules ? raised : flat);
    m_global->setStyleSheet(mode == ProxyMode::global ? raised : flat);
    m_rules->setProperty("selected", mode == ProxyMode::rules);
    m_global->setProperty("selected", mode == ProxyMode::global);
}

// Any mode other than global gives the rules tab.
QPushButton *_ModeSelector::tab(ProxyMode mode) const { return mode == ProxyMode::global ? m_global : m_rules; }

TunnelCard::TunnelCard(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    const ColorScheme &scheme = Theme::scheme();
    setObjectName(QStringLiteral("tunnelCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#tunnelCard { background: %1; border: 1px solid %2; border-radius: 18px; }")
                      .arg(scheme.surface.name(), scheme.outlineVariant.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    Container *c = m_container;
    // The callback captures the container, not the card, and writes the tapped mode into the
    // provider.
    m_mode = new _ModeSelector([c](ProxyMode mode) { c->set(proxyModeProvider, mode); }, this);
    column->addWidget(m_mode);
    m_button = new _CircleConnectButton(this);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    m_status = new _StatusLabel(this);
    column->addWidget(m_status);
    m_chart = new _SpeedChartCard(this);
    column->addWidget(m_chart);
    m_nodeBar = new _NodeBar(m_container, this);
    column->addWidget(m_nodeBar);

    m_button->setOnTap([this] { press(); });

    // Each beat recomputes elapsed time from the wall clock instead of adding a second, so a beat
    // that rested while the card was hidden catches up on its first tick.
    connect(m_chart->beat(), &SecondBeat::beat, this, [this] {
        if (!m_connectedAt)
            return;
        _elapsed = elapsedNow();
        showElapsed();
    });

    m_container->watch(tunnelServiceProvider, this,
                       [this](const std::shared_ptr<TunnelServiceBase> &) { engineChanged(); });
    m_container->watch(proxyModeProvider, this, [this](ProxyMode mode) { m_mode->setMode(mode); });
}

TunnelCard::~TunnelCard() = default;

// In milliseconds since the epoch: no time-zone lookup each second.
qint64 TunnelCard::elapsedNow() const { return QDateTime::currentMSecsSinceEpoch() - m_connectedAtMs; }

bool TunnelCard::clockRunning() const { return m_connectedAt && m_chart->beat()->running(); }

void TunnelCard::startClock(const QDateTime &connectedAt)
{
    m_connectedAt = connectedAt;
    m_connectedAtMs = connectedAt.toMSecsSinceEpoch();
    _elapsed = elapsedNow();
    // Aligns the shared beat to the connection start.
    m_chart->beat()->setOrigin(m_connectedAtMs);
}

void TunnelCard::stopClock()
{
    // The beat keeps running for the chart; clearing m_connectedAt is what makes the beat handler
    // return early.
    m_connectedAt.reset();
    _elapsed = 0;
}

// The engine tells of every change, its new rates among them: the card is
// updated as a whole only when what it shows of the state changed.
void TunnelCard::engineChanged()
{
    // The service is dereferenced without a check, so the provider must hold an engine whenever it
    // notifies.
    const std::shared_ptr<TunnelServiceBase> service = m_container->read(tunnelServiceProvider);
    const Shown now{service->status(), service->connectedAt(), service->publicIp(), service->statusMessage()};
    // Shown compares all four fields, so a new public IP alone redraws the card; the first notice
    // always applies because m_shown starts empty.
    if (now != m_shown) {
        m_shown = now;
        applyState(*service);
    } else if (m_connectedAt) {
        _elapsed = elapsedNow();
        showElapsed();
    }
    // Rates are forwarded on every notice, whichever branch ran above.
    m_chart->setRates(service->uploadRate(), service->downloadRate());
}

void TunnelCard::applyState(const TunnelServiceBase &service)
{
    const TunnelStatus status = service.status();
    const bool connected = status == TunnelStatus::connected;
    const std::optional<QDateTime> connectedAt = service.connectedAt();
    // The clock restarts only for a different start time, so repeated notices for the same
    // connection keep counting; any non-connected status stops it.
    if (connected && connectedAt) {
        if (m_connectedAt != connectedAt)
            startClock(*connectedAt);
        else
            _elapsed = elapsedNow();
    } else if (m_connectedAt) {
        stopClock();
    }
    // updateButton reads m_shown, which engineChanged has already replaced, so it sees the new
    // status.
    updateButton();
    m_status->setState(status, connected ? std::optional<qint64>(_elapsed) : std::nullopt, service.publicIp(),
                       service.statusMessage());
}

void TunnelCard::updateButton()
{
    // Before the first engine notice the button is drawn as disconnected.
    const TunnelStatus status = m_shown ? m_shown->status : TunnelStatus::disconnected;
    const bool busy = status == TunnelStatus::connecting || status == TunnelStatus::disconnecting ||
                      status == TunnelStatus::switching;
    // The button is busy during the three transitional statuses and while a press is still
    // pending.
    m_button->setState(status, busy || m_pressPending);
}

void TunnelCard::showElapsed() { m_status->setElapsed(_elapsed); }

void TunnelCard::press()
{
    // Further presses are dropped until the action's completion callback clears the flag.
    if (m_pressPending)
        return;
    const std::shared_ptr<TunnelServiceBase> service = m_container->read(tunnelServiceProvider);
    const bool connected = service->status() == TunnelStatus::connected;
    // The connected state and selected server are read at press time and handed to the action as
    // they were.
    const std::optional<Server> selected = m_container->read(selectedServerProvider);
    m_pressPending = true;
    updateButton();
    // The guarded pointer lets the completion callback skip the card if it was destroyed before
    // the action finished.
    QPointer<TunnelCard> card(this);
    detachTask(ConnectAction::onConnect(QPointer<QWidget>(this), m_container, service, selected, connected,
                                        [card] {
                                            if (card) {
                                                card->m_pressPending = false;
                                                card->updateButton();
                                            }
                                        }),
               lcTunnel(), QStringLiteral("[tunnel] connect action"));
}
