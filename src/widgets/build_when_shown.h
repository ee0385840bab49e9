#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Builds what a widget shows when it is shown, not while it waits hidden
// (behind another tab, in the tray): a change while it is hidden only marks
// the build pending, and its next show, or a caller that needs the widgets
// now, builds once. Pending from the start, so nothing is built for a
// widget that is never shown.
class BuildWhenShown : public QObject {
public:
    BuildWhenShown(QWidget *widget, std::function<void()> build);

    // Something the build shows changed: built now if the widget is shown,
    // else at its next show.
    void request();
    // Built now if a build is pending.
    void ensure();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    std::function<void()> m_build;
    bool m_pending = true;
};
