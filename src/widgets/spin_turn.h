#pragma once

#include <QObject>
#include <QVariantAnimation>

#include <functional>

class QWidget;

// The turn of a spinning arc, one turn a second: it runs while turning is
// wanted and its widget is shown (a spinner on a hidden page, or under a
// window that covers it, costs no timer), and at each step repaints the
// widget or calls `onStep`.
class SpinTurn : public QObject {
public:
    explicit SpinTurn(QWidget *widget, std::function<void()> onStep = {});

    void setTurning(bool turning);
    bool turning() const { return m_wanted; }
    // The arc's angle now, in degrees.
    double angle() const { return m_turn.currentValue().toDouble(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QWidget *m_widget;
    QVariantAnimation m_turn;
    bool m_wanted = false;
};
