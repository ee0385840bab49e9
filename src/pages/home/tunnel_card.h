#pragma once

#include "services/proxy_mode.h"
#include "services/tunnel_status.h"

#include <QColor>
#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Container;
class QLabel;
class QPushButton;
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
    QString title() const;
    QString second() const;
    QString ipLine() const;

private:
    QLabel *m_title;
    QLabel *m_second;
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

// The connect card at the top of the home tab.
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
    bool clockRunning() const { return _clockTimer.isActive(); }
    qint64 elapsedMs() const { return _elapsed; }

private:
    void rebuild();
    void startClock(const QDateTime &connectedAt);
    void stopClock();

    Container *m_container;
    QTimer _clockTimer;
    qint64 _elapsed = 0;
    std::optional<QDateTime> m_connectedAt;
    _ModeSelector *m_mode;
    _CircleConnectButton *m_button;
    _StatusLabel *m_status;
    _SpeedChartCard *m_chart;
    _NodeBar *m_nodeBar;
};
