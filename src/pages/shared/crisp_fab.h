#pragma once

#include <QToolButton>

#include <functional>

// The floating chat button in the lower right corner of the sign-in,
// registration and reset screens. It opens the customer chat with no account
// data.
class CrispFab : public QToolButton {
    Q_OBJECT
public:
    // Floats over `screen`, kept in its lower right corner.
    explicit CrispFab(QWidget *screen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
};
