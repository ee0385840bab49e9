#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a rounded track with a round thumb that slides over in
// 150 ms. Every change of its state, whatever made it (a tap, the space key,
// an assistive tool's "Toggle" action, setChecked), emits switched(bool), so
// the owner writes what the switch shows; showState() is how the owner makes
// it follow the setting without being told back. While disabled it is drawn
// faded (a disabled switch that must read "off" is shown off by its owner).
// Its owner names it (setAccessibleName) after its row.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 150;

    explicit ToggleSwitch(QWidget *parent = nullptr);

    // Follows the owner's setting: moves to `on` without emitting switched.
    void showState(bool on);

    QSize sizeHint() const override;

Q_SIGNALS:
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    bool hitButton(const QPoint &pos) const override;

private:
    void slideTo(bool on);

    QVariantAnimation m_slide; // 0 = off position, 1 = on position
    double m_position = 0.0;
    bool m_following = false; // inside showState
};
