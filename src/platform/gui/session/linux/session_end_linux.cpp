/*
 * Turns SIGTERM, SIGINT and SIGHUP into endRequested emissions on the event loop. The signal
 * handler writes the signal number as one byte into a non-blocking pipe. A QSocketNotifier on the
 * pipe's read end drains it and emits once per byte. The pipe is a file-scope global created once;
 * the watcher installs the handlers, and its destructor restores the defaults.
 */
#include "platform/gui/session/session_end.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The classic self-pipe: the handler only writes the signal's number, the
// event loop reads it and emits.
int g_pipe[2] = {-1, -1};

extern "C" void onEndSignal(int signal)
{
    // write may change errno, so it is saved and restored for the interrupted code; write is
    // async-signal-safe, and nothing here touches Qt.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // With a full or missing pipe the write just fails, and the non-blocking pipe keeps the
    // handler from ever waiting.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

class _SignalWatcher : public SessionEndWatcher {
public:
    explicit _SignalWatcher(QObject *parent) : SessionEndWatcher(parent)
    {
        if (g_pipe[0] < 0) {
            // When the pipe cannot be made, the watcher stays inert, with no notifier and no
            // handlers.
            if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
                return;
        }
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            unsigned char byte = 0;
            // The read end is non-blocking, so the loop drains every pending byte and stops once
            // read returns -1.
            while (::read(g_pipe[0], &byte, 1) == 1)
                Q_EMIT endRequested(signalName(byte));
        });
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes system calls interrupted by the signal instead of failing them with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (int signal : std::array{SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }

    ~_SignalWatcher() override
    {
        // Back to the default: the next such signal ends the process.
        for (int signal : std::array{SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
    }

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

// The hold limit matters only on Windows and is ignored here.
SessionEndWatcher *SessionEndWatcher::install(QObject *parent, int) { return new _SignalWatcher(parent); }
