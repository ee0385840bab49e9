#pragma once

// What the soak benchmark samples of its own process: resident memory, open
// file descriptors, and the live QObjects by class, the latter through Qt's
// hook table (the add/remove slots profilers use), so a timer or socket
// that is never deleted shows as a count that only grows.

#include <QAbstractSocket>
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

// Qt's hook table (qhooks_p.h, stable since Qt 5.4): version, size, Qt
// version, then the add/remove callbacks called from QObject's constructor
// and destructor on whichever thread runs them.
extern quintptr Q_CORE_EXPORT qtHookData[];

class LiveObjects {
public:
    struct Counts {
        int timers = 0;    // QTimer
        int sockets = 0;   // QAbstractSocket and subclasses
        int replies = 0;   // QNetworkReply
        int processes = 0; // QProcess
        int widgets = 0;   // QWidget
        int total = 0;
        QMap<QByteArray, int> byClass;
    };

    // Starts tracking; hooks someone installed before keep being called.
    static bool install()
    {
        if (qtHookData[HookDataVersion] < 1 || qtHookData[HookDataSize] <= RemoveQObject)
            return false;
        State &s = state();
        s.previousAdd = reinterpret_cast<Callback>(qtHookData[AddQObject]);
        s.previousRemove = reinterpret_cast<Callback>(qtHookData[RemoveQObject]);
        qtHookData[AddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
        return true;
    }
    // Gives the table back as it was (before static destructors run).
    static void uninstall()
    {
        State &s = state();
        qtHookData[AddQObject] = reinterpret_cast<quintptr>(s.previousAdd);
        qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(s.previousRemove);
    }

    // Class names are read now, not when added: the add hook runs inside
    // QObject's constructor, before the object is of its own class.
    static Counts count()
    {
        Counts c;
        State &s = state();
        std::lock_guard lock(s.mutex);
        for (QObject *o : s.live) {
            const QMetaObject *meta = o->metaObject();
            ++c.total;
            ++c.byClass[QByteArray(meta->className())];
            if (meta->inherits(&QTimer::staticMetaObject))
                ++c.timers;
            if (meta->inherits(&QAbstractSocket::staticMetaObject))
                ++c.sockets;
            if (meta->inherits(&QNetworkReply::staticMetaObject))
                ++c.replies;
            if (meta->inherits(&QProcess::staticMetaObject))
                ++c.processes;
            if (meta->inherits(&QWidget::staticMetaObject))
                ++c.widgets;
        }
        return c;
    }

private:
    enum HookIndex { HookDataVersion = 0, HookDataSize = 1, AddQObject = 3, RemoveQObject = 4 };
    using Callback = void (*)(QObject *);

    struct State {
        std::mutex mutex;
        std::unordered_set<QObject *> live;
        Callback previousAdd = nullptr;
        Callback previousRemove = nullptr;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static void added(QObject *o)
    {
        State &s = state();
        {
            std::lock_guard lock(s.mutex);
            s.live.insert(o);
        }
        if (s.previousAdd)
            s.previousAdd(o);
    }
    static void removed(QObject *o)
    {
        State &s = state();
        {
            std::lock_guard lock(s.mutex);
            s.live.erase(o);
        }
        if (s.previousRemove)
            s.previousRemove(o);
    }
};

struct ProcessFigures {
    qint64 rssKb = 0;
    int fds = 0;
    int socketFds = 0;

    static ProcessFigures read()
    {
        ProcessFigures f;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:"))
                    f.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
        // The descriptor of the listing itself is left out.
        if (DIR *dir = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(dir);
            while (const dirent *entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                    continue;
                ++f.fds;
                char target[256] = {};
                const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
                if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
                    std::strncmp(target, "socket:", 7) == 0)
                    ++f.socketFds;
            }
            ::closedir(dir);
        }
        return f;
    }
};
