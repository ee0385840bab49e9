#pragma once

// What the footprint programs report of themselves, read from /proc: resident
// and proportional memory (smaps_rollup), the CPU time used so far, and when
// the first window was put on the screen. Shared by the floor program and
// the client program so both are measured the same way.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace FootprintProbe {

struct Memory {
    long long rssKb = 0;
    long long pssKb = 0;
};

inline long long fieldKb(const QByteArray &text, const char *name)
{
    const qsizetype at = text.indexOf(QByteArray("\n") + name);
    if (at < 0)
        return 0;
    const QByteArray rest = text.mid(at + 1 + qstrlen(name)).trimmed();
    return rest.left(rest.indexOf(' ')).toLongLong();
}

inline Memory memory(qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/smaps_rollup").arg(pid) : QStringLiteral("/proc/self/smaps_rollup"));
    Memory m;
    if (!f.open(QIODevice::ReadOnly))
        return m;
    const QByteArray text = "\n" + f.readAll();
    m.rssKb = fieldKb(text, "Rss:");
    m.pssKb = fieldKb(text, "Pss:");
    return m;
}

// User plus system CPU seconds of a process so far.
inline double cpuSeconds(qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based).
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

inline void print(const char *what, const Memory &m)
{
    std::printf("%s rss_kb %lld pss_kb %lld\n", what, m.rssKb, m.pssKb);
    std::fflush(stdout);
}

// Calls `done` once, after the first top-level window of the application
// was exposed and painted.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(std::function<void()> done) : m_done(std::move(done))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed() && !window->parent()) {
                auto done = std::move(m_done);
                m_done = {};
                // The expose paints the window; what follows it runs after.
                QTimer::singleShot(0, QCoreApplication::instance(), done);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_done;
};

} // namespace FootprintProbe
