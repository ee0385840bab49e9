#pragma once

#include "services/tunnel_status.h"
#include "widgets/spin_turn.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The big round connect button: a disc inside a halo whose colours and sizes
// follow the tunnel status, animated (halo 600 ms, disc 500 ms).
class _CircleConnectButton : public QWidget {
    Q_OBJECT
public:
    // What one status looks like.
    struct Band {
        QColor accent; // icon, text and spinner
        QColor disc;
        QColor ring;
        QColor glow;        // transparent: a soft grey shadow instead
        double halo = 0.86; // halo diameter as a share of the widget
        double ringWidth = 2;
        bool spinner = false;
        QString label; // under the power icon; empty with the spinner
    };
    static Band bandFor(TunnelStatus status);

    explicit _CircleConnectButton(QWidget *parent = nullptr);

    // What a tap does; set once, it reads the state at the moment of the tap.
    void setOnTap(std::function<void()> onTap);
    // A busy button ignores taps.
    void setState(TunnelStatus status, bool busy);
    TunnelStatus status() const { return m_status; }
    bool tappable() const { return !m_busy && m_onTap; }
    QString label() const { return m_target.spinner ? QString() : m_target.label; }
    // Runs the tap action as a click would.
    void tap();

    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TunnelStatus m_status = TunnelStatus::disconnected;
    bool m_busy = false;
    std::function<void()> m_onTap;
    Band m_from, m_target;
    QVariantAnimation m_halo; // 0 -> 1 over 600 ms
    QVariantAnimation m_disc; // 0 -> 1 over 500 ms
    SpinTurn m_spin{this};
};
