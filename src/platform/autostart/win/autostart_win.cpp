#include "platform/autostart/autostart.h"

#include "platform/logging/log_categories.h"

#include <QDir>
#include <QSettings>

namespace {

// The current user's Run key: Windows starts every value's command at log-on.
// The value is the executable's native path in double quotes, so a path with
// blanks is not split into a program and arguments.
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

class _RunKeyAutostart final : public Autostart {
public:
    void setup(const QString &appName, const QString &exePath) override
    {
        m_appName = appName;
        m_exePath = exePath;
    }

    bool enable() override
    {
        if (!isSetUp())
            return false;
        QSettings run(kRunKey, QSettings::NativeFormat);
        run.setValue(m_appName, quotedPath());
        run.sync();
        if (run.status() != QSettings::NoError) {
            qCDebug(lcAutostart).noquote() << "[autostart] cannot write the Run value" << m_appName;
            return false;
        }
        return isEnabled();
    }

    bool disable() override
    {
        if (!isSetUp())
            return false;
        QSettings run(kRunKey, QSettings::NativeFormat);
        run.remove(m_appName);
        run.sync();
        if (run.status() != QSettings::NoError) {
            qCDebug(lcAutostart).noquote() << "[autostart] cannot remove the Run value" << m_appName;
            return false;
        }
        return !isEnabled();
    }

    bool isEnabled() const override
    {
        if (!isSetUp())
            return false;
        const QSettings run(kRunKey, QSettings::NativeFormat);
        const QString value = run.value(m_appName).toString().trimmed();
        QString path = value;
        if (path.size() >= 2 && path.startsWith(QLatin1Char('"'))) {
            const qsizetype end = path.indexOf(QLatin1Char('"'), 1);
            path = end > 0 ? path.mid(1, end - 1) : QString();
        }
        // Windows paths compare without regard to case or separator style.
        return !path.isEmpty() &&
               QDir::cleanPath(QDir::fromNativeSeparators(path))
                       .compare(QDir::cleanPath(QDir::fromNativeSeparators(m_exePath)), Qt::CaseInsensitive) == 0;
    }

private:
    bool isSetUp() const
    {
        // QSettings reads "/" and "\" in a key as sub-keys: such a name would
        // land outside the Run key.
        return !m_appName.isEmpty() && !m_exePath.isEmpty() && !m_appName.contains(QLatin1Char('/')) &&
               !m_appName.contains(QLatin1Char('\\'));
    }
    QString quotedPath() const { return QLatin1Char('"') + QDir::toNativeSeparators(m_exePath) + QLatin1Char('"'); }

    QString m_appName;
    QString m_exePath;
};

} // namespace

std::unique_ptr<Autostart> Autostart::createSystem() { return std::make_unique<_RunKeyAutostart>(); }
