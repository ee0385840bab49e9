#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QWidget;

struct WindowOptions {
    QSize size{960, 680};
    QSize minimumSize{480, 560};
    bool centred = true;
    QColor background{0, 0, 0, 0}; // fully transparent: the content paints itself
    bool skipTaskbar = false;
    QString title = QStringLiteral("Velmora");
};

// The main window's facility: start options, show/focus/hide, close
// interception and focus events. It watches the window through an event
// filter; the window stays an ordinary widget owned by the caller.
//
//     WindowManager wm(window);
//     wm.waitUntilReadyToShow(WindowOptions{}, [&] { wm.show(); wm.focus(); });
//     wm.setPreventClose(true);
//     connect(&wm, &WindowManager::closeRequested, shell, &MainShell::onWindowClose);
class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QWidget *window, QObject *parent = nullptr);

    // Brings the window out of full screen, maximised or minimised, applies
    // the options in order (size, centring, minimum size, background, taskbar,
    // title), then runs `ready`.
    template <typename F> void waitUntilReadyToShow(const WindowOptions &options, F ready)
    {
        applyOptions(options);
        ready();
    }
    void applyOptions(const WindowOptions &options);
    void centre();

    void show();
    void focus();
    void hide();
    void destroy(); // closes for real and deletes the window
    bool isVisible() const;
    bool isFocused() const;

    // While on, the close button only sends closeRequested().
    void setPreventClose(bool prevent) { m_preventClose = prevent; }
    bool isPreventClose() const { return m_preventClose; }

    QWidget *window() const { return m_window; }

Q_SIGNALS:
    void closeRequested();
    void focused();
    void blurred();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    bool m_preventClose = false;
    bool m_destroying = false;
};
