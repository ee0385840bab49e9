#include "platform/gui/window/first_frame.h"

#include <QCoro/QCoroSignal>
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
        if (event->type() == QEvent::Expose && watched == m_window && m_window->isExposed())
            QTimer::singleShot(0, this, &_ExposureWatch::painted);
        return false;
    }

private:
    QPointer<QWindow> m_window;
};
} // namespace

QCoro::Task<void> firstFrameOf(QWidget *window, std::chrono::milliseconds cap)
{
    if (!window || !window->isVisible() || !window->windowHandle() || window->windowHandle()->isExposed())
        co_return;
    // Deleted later: this resumes inside its signal.
    auto *watch = new _ExposureWatch(window->windowHandle());
    co_await qCoro(watch, &_ExposureWatch::painted, cap);
    watch->deleteLater();
}

#include "first_frame.moc"
