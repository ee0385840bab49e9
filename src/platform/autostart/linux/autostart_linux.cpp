/*
 * Starts the program at log-on on Linux by writing a desktop entry into the user's XDG autostart
 * folder. setup only stores the name and the executable. enable, disable and isEnabled each refuse
 * to act until both are set and the name is a usable file name. The entry file is named after the
 * application, and isEnabled reads it back through DesktopEntry, so its answer reflects the file
 * on disk.
 */
#include "platform/autostart/autostart.h"

#include "platform/autostart/desktop_entry.h"
#include "platform/logging/log_categories.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// The XDG base directory rule, read at every call so a changed environment is
// honoured; Qt's own lookup is redirected in test mode and would miss it.
QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, and ~/.config under the home directory is
    // used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

class _XdgAutostart final : public Autostart {
public:
    void setup(const QString &appName, const QString &exePath) override
    {
        m_appName = appName;
        m_exePath = exePath;
    }

    bool enable() override
    {
        // Without a valid name and path there is no file to write, so the call reports failure
        // without touching the disk.
        if (!isSetUp())
            return false;
        const QString dir = configHome() + QStringLiteral("/autostart");
        if (!QDir().mkpath(dir)) {
            qCDebug(lcAutostart).noquote() << "[autostart] cannot create" << dir;
            return false;
        }
        // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
        // write leaves any earlier entry intact.
        QSaveFile file(entryPath());
        if (!file.open(QIODevice::WriteOnly)) {
            qCDebug(lcAutostart).noquote() << "[autostart] cannot write" << file.fileName() << file.errorString();
            return false;
        }
        file.write(DesktopEntry::autostartEntry(m_appName, m_exePath).toUtf8());
        if (!file.commit()) {
            qCDebug(lcAutostart).noquote() << "[autostart] cannot write" << file.fileName() << file.errorString();
            return false;
        }
        // Success is confirmed by reading the written file back, so an entry that does not parse
        // as starting m_exePath reports false.
        return isEnabled();
    }

    bool disable() override
    {
        if (!isSetUp())
            return false;
        QFile file(entryPath());
        // A file that does not exist already means there is no entry, so disable then succeeds
        // without doing anything.
        if (file.exists() && !file.remove()) {
            qCDebug(lcAutostart).noquote() << "[autostart] cannot remove" << file.fileName() << file.errorString();
            return false;
        }
        return true;
    }

    bool isEnabled() const override
    {
        if (!isSetUp())
            return false;
        QFile file(entryPath());
        // An unreadable or absent entry file simply means autostart is off.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return DesktopEntry::startsProgram(QString::fromUtf8(file.readAll()), m_exePath);
    }

private:
    bool isSetUp() const
    {
        // The name becomes a file name: refuse anything that could leave the folder.
        return !m_appName.isEmpty() && !m_exePath.isEmpty() && !m_appName.contains(QLatin1Char('/')) &&
               m_appName != QLatin1String(".") && m_appName != QLatin1String("..");
    }
    QString entryPath() const
    {
        // The name was checked in isSetUp, so this path stays inside the autostart folder.
        return configHome() + QStringLiteral("/autostart/") + m_appName + QStringLiteral(".desktop");
    }

    QString m_appName;
    QString m_exePath;
};

} // namespace

std::unique_ptr<Autostart> Autostart::createSystem() { return std::make_unique<_XdgAutostart>(); }
