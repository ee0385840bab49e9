#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a rounded track with a round thumb that slides over in
// 150 ms. The user's tap toggles it and emits clicked(bool) and toggled();
// setChecked from code moves it without clicked. While disabled it is drawn
// faded (a disabled switch that must read "off" is set unchecked by its owner).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 150;

    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    bool hitButton(const QPoint &pos) const override;

private:
    void slideTo(bool on);

    QVariantAnimation m_slide; // 0 = off position, 1 = on position
    double m_position = 0.0;
};
