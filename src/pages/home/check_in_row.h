#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class Container;
class QLabel;
class QPushButton;

// The daily check-in at the foot of the subscription card. Nothing is
// stored: a new row starts unchecked.
class _CheckInRow : public QWidget {
    Q_OBJECT
public:
    explicit _CheckInRow(Container *container, QWidget *parent = nullptr);

    bool loading() const { return _loading; }
    bool checkedIn() const { return _checkedIn; }
    QPushButton *button() const { return m_button; }
    QCoro::Task<void> _doCheckIn();

private:
    void refresh();

    Container *m_container;
    bool _loading = false;
    bool _checkedIn = false;
    QPushButton *m_button;
    QLabel *m_done;
    QLabel *m_spinner;
};
