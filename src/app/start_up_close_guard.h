#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Until the application takes the window over, its close button ends the
// program: start-up may still be waiting (for the remote configuration, say)
// with nobody signed in, and a window closed into hiding would leave an
// invisible process behind. release() hands the close button over.
class StartUpCloseGuard : public QObject {
public:
    StartUpCloseGuard(QWidget *window, std::function<void(int)> exitProcess, QObject *parent = nullptr);

    // The window was closed; start-up stops at its next step.
    bool closed() const { return m_closed; }
    void release();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void(int)> m_exitProcess;
    bool m_closed = false;
};
