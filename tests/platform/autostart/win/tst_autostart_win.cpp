// Start at log-on on Windows: the current user's Run key, read back with the
// system's own reg.exe (on Windows or Wine).

#include "platform/autostart/autostart.h"
#include "platform/process/system_program.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

int reg(const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(SystemProgram::path(QStringLiteral("reg")), arguments);
    if (!process.waitForFinished(15000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitCode();
}

// The data of the Run value `name` as reg.exe prints it, or none.
std::optional<QString> runValue(const QString &name)
{
    QString out;
    if (reg({QStringLiteral("query"), kRunKey, QStringLiteral("/v"), name}, &out) != 0)
        return std::nullopt;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(name + QLatin1Char(' '), Qt::CaseInsensitive))
            return trimmed.section(QStringLiteral("REG_SZ"), 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

class TestAutostartWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        reg({QStringLiteral("delete"), kRunKey, QStringLiteral("/v"), QStringLiteral("Velmora Test"),
             QStringLiteral("/f")});
    }

    void registerQueryUnregister_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::newRow("plain") << "C:\\Program Files\\Velmora\\orvex.exe";
        QTest::newRow("forward slashes") << "C:/Users/Li Lei/AppData/Local/Velmora/orvex.exe";
    }
    void registerQueryUnregister()
    {
        QFETCH(QString, exe);
        const QString name = QStringLiteral("Velmora Test");
        auto autostart = Autostart::createSystem();
        autostart->setup(name, exe);
        QVERIFY(!autostart->isEnabled());

        QVERIFY(autostart->enable());
        // Quoted, so a path with blanks is not split into program and arguments.
        QCOMPARE(runValue(name),
                 std::optional<QString>(QLatin1Char('"') + QDir::toNativeSeparators(exe) + QLatin1Char('"')));
        QVERIFY(autostart->isEnabled());

        QVERIFY(autostart->disable());
        QCOMPARE(runValue(name), std::nullopt);
        QVERIFY(!autostart->isEnabled());
    }

    // The value is read back from the registry: another program's entry
    // under our name is not ours, and a case or separator difference is.
    void readsWhatTheRegistryHolds_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("another program") << "\"C:\\Other\\orvex.exe\"" << false;
        QTest::newRow("other case") << "\"c:\\program files\\velmora\\ORVEX.EXE\"" << true;
        QTest::newRow("with an argument") << "\"C:\\Program Files\\Velmora\\orvex.exe\" --hidden" << true;
    }
    void readsWhatTheRegistryHolds()
    {
        QFETCH(QString, stored);
        QFETCH(bool, enabled);
        const QString name = QStringLiteral("Velmora Test");
        QCOMPARE(reg({QStringLiteral("add"), kRunKey, QStringLiteral("/v"), name, QStringLiteral("/t"),
                      QStringLiteral("REG_SZ"), QStringLiteral("/d"), stored, QStringLiteral("/f")}),
                 0);
        auto autostart = Autostart::createSystem();
        autostart->setup(name, QStringLiteral("C:\\Program Files\\Velmora\\orvex.exe"));
        QCOMPARE(autostart->isEnabled(), enabled);
    }
};

QTEST_GUILESS_MAIN(TestAutostartWin)
#include "tst_autostart_win.moc"
