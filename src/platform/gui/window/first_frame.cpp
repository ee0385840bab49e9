#include "platform/gui/window/first_frame.h"

#include "platform/async/signal_wait.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
// Signals right after the window's first exposure: the widget paints while
// that event is handled, so what resumes on the signal comes after the frame.
class _ExposureWatch : public QObject {
    Q_OBJECT
public:
    explicit _ExposureWatch(QWindow *window) : m_window(window) { window->installEventFilter(this); }
    ~_ExposureWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

Q_SIGNALS:
    void painted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An X server sends more than one Expose: only the first is told.
        if (!m_told && event->type() == QEvent::Expose && watched == m_window && m_window->isExposed()) {
            m_told = true;
            QTimer::singleShot(0, this, &_ExposureWatch::painted);
        }
        return false;
    }

private:
    QPointer<QWindow> m_window;
    bool m_told = false;
};
} // namespace

QCoro::Task<void> firstFrameOf(QWidget *window, std::chrono::milliseconds cap)
{
    if (!window || !window->isVisible() || !window->windowHandle() || window->windowHandle()->isExposed())
        co_return;
    // Deleted later: the wait ends on the turn after its signal, and a late
    // Expose may still reach the watch meanwhile.
    auto *watch = new _ExposureWatch(window->windowHandle());
    co_await waitForSignal(watch, &_ExposureWatch::painted, cap);
    watch->deleteLater();
}

#include "first_frame.moc"
