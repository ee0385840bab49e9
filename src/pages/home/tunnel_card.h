#pragma once

#include "services/proxy_mode.h"
#include "services/tunnel_status.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class Container;
class QLabel;
class QPushButton;
class TickerLabel;
class TunnelServiceBase;
class _CircleConnectButton;
class _NodeBar;
class _SpeedChartCard;

// The status text under the connect button.
class _StatusLabel : public QWidget {
    Q_OBJECT
public:
    enum class Tone { muted, orange, green, error };
    struct Texts {
        QString title;
        QString second; // empty: no second line
        Tone tone = Tone::muted;
    };
    static Texts textsFor(TunnelStatus status, std::optional<qint64> elapsedMs,
                          const std::optional<QString> &statusMessage);
    static QColor colourOf(Tone tone);

    explicit _StatusLabel(QWidget *parent = nullptr);
    void setState(TunnelStatus status, std::optional<qint64> elapsedMs, std::optional<QString> publicIp,
                  std::optional<QString> statusMessage);
    // The connected clock's new second: only the second line's text changes.
    void setElapsed(qint64 elapsedMs);
    QString title() const;
    QString second() const;
    QString ipLine() const;

private:
    TunnelStatus m_status = TunnelStatus::disconnected;
    QLabel *m_title;
    TickerLabel *m_second;
    QLabel *m_ip;
};

// The rules / global switch; direct is not offered here.
class _ModeSelector : public QWidget {
    Q_OBJECT
public:
    explicit _ModeSelector(std::function<void(ProxyMode)> onTap, QWidget *parent = nullptr);
    void setMode(ProxyMode mode);
    QPushButton *tab(ProxyMode mode) const;

private:
    QPushButton *m_rules;
    QPushButton *m_global;
};

// The connect card at the top of the home tab. A change of the engine's state
// updates the whole card; the connected clock's seconds and the rates, which
// change every second, update only their texts and the chart. The clock ticks
// on the chart's beat (one wake-up a second for both, on the connection's
// whole seconds), which rests while the card is not shown.
class TunnelCard : public QWidget {
    Q_OBJECT
public:
    explicit TunnelCard(QWidget *parent = nullptr, Container *container = nullptr);
    ~TunnelCard() override;

    _CircleConnectButton *connectButton() const { return m_button; }
    _StatusLabel *statusLabel() const { return m_status; }
    _ModeSelector *modeSelector() const { return m_mode; }
    _SpeedChartCard *speedChart() const { return m_chart; }
    _NodeBar *nodeBar() const { return m_nodeBar; }
    // Connected with a known start, and its beat runs (the card is shown).
    bool clockRunning() const;
    qint64 elapsedMs() const { return _elapsed; }

private:
    // What the card shows of the engine besides its live figures; the whole
    // card is updated only when this changes.
    struct Shown {
        TunnelStatus status = TunnelStatus::disconnected;
        std::optional<QDateTime> connectedAt;
        std::optional<QString> publicIp;
        std::optional<QString> statusMessage;
        bool operator==(const Shown &) const = default;
    };

    void engineChanged();
    void applyState(const TunnelServiceBase &service);
    void updateButton();
    void showElapsed();
    void press();
    void startClock(const QDateTime &connectedAt);
    qint64 elapsedNow() const;
    void stopClock();

    Container *m_container;
    std::optional<Shown> m_shown;
    // A press is being turned into an engine call (the settings are read
    // first); presses until the engine has it are ignored.
    bool m_pressPending = false;
    qint64 _elapsed = 0;
    std::optional<QDateTime> m_connectedAt;
    qint64 m_connectedAtMs = 0;
    _ModeSelector *m_mode;
    _CircleConnectButton *m_button;
    _StatusLabel *m_status;
    _SpeedChartCard *m_chart;
    _NodeBar *m_nodeBar;
};
