/*
 * Drives the Linux start-at-log-on entry through Autostart and DesktopEntry. It points
 * XDG_CONFIG_HOME at a temporary folder, then enables, reads back and disables an entry, feeds
 * hand-written entry files to see which ones count as enabled, puts files and folders in the way
 * to force failures, and round-trips program paths through the Exec quoting. init empties the
 * autostart folder before every test, so no test inherits another's entry.
 */
#include <QtTest>

#include "platform/autostart/autostart.h"
#include "platform/autostart/desktop_entry.h"

// The XDG entry is the Linux start-at-log-on facility. XDG_CONFIG_HOME points
// into a temporary folder so nothing touches the real session.
class TestAutostart : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    // Where an entry is expected: a name "X" maps to <config home>/autostart/X.desktop.
    QString entryPath(const QString &name) const { return m_home.path() + "/autostart/" + name + ".desktop"; }
    static QString readAll(const QString &path)
    {
        QFile f(path);
        // A missing or unreadable file reads as an empty string, so later checks on its text fail
        // instead of the helper stopping the run.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static void writeAll(const QString &path, const QString &text)
    {
        // Parent folders are made first, so a test can place an entry before Autostart has ever
        // created the folder.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_home.isValid());
        // Set once, before any Autostart object exists, so every object in this run resolves its
        // folder inside m_home.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    }
    void init()
    {
        if (QSysInfo::kernelType() != QLatin1String("linux"))
            QSKIP("the XDG entry is the Linux facility");
        // Each row starts with no entry, which the isEnabled() == false checks before enable()
        // rely on.
        QDir(m_home.path() + "/autostart").removeRecursively();
    }

    void enableDisableReadBack_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::newRow("plain") << "/opt/velmora/orvex";
        QTest::newRow("blanks") << "/home/a b/My Apps/orvex";
        QTest::newRow("shell characters") << "/tmp/it's \"q\" $HOME `x`/orvex";
        QTest::newRow("percent and backslash") << "/tmp/100%\\done/orvex";
    }
    void enableDisableReadBack()
    {
        QFETCH(QString, exe);
        auto autostart = Autostart::createSystem();
        autostart->setup("Velmora", exe);
        QVERIFY(!autostart->isEnabled());

        QVERIFY(autostart->enable());
        QVERIFY(autostart->isEnabled());
        const QString text = readAll(entryPath("Velmora"));
        // The checks search for "\nKey=value\n", so a key counts only as a whole line of its own.
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nName=Velmora\n"));
        QVERIFY(text.contains("\nExec=" + DesktopEntry::execValue(exe) + "\n"));

        // A second object reads the same answer from disk: nothing is remembered.
        auto other = Autostart::createSystem();
        other->setup("Velmora", exe);
        QVERIFY(other->isEnabled());

        QVERIFY(autostart->disable());
        QVERIFY(!QFile::exists(entryPath("Velmora")));
        QVERIFY(!other->isEnabled());
        QVERIFY(autostart->disable()); // nothing left to remove is still success
    }

    void readsWhatTheSessionSees_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("enabled");
        // An entry counts only if Exec in the [Desktop Entry] group names this same program,
        // quoted or not and with or without arguments, and no Hidden=true or enabled=false key
        // switches it off. An unterminated quote makes Exec unreadable, so that entry does not
        // count.
        QTest::newRow("ours") << "[Desktop Entry]\nType=Application\nExec=\"/opt/v/orvex\"\n" << true;
        QTest::newRow("unquoted") << "[Desktop Entry]\nExec=/opt/v/orvex --min\n" << true;
        QTest::newRow("hidden by the user") << "[Desktop Entry]\nExec=\"/opt/v/orvex\"\nHidden=true\n" << false;
        QTest::newRow("switched off in GNOME")
            << "[Desktop Entry]\nExec=\"/opt/v/orvex\"\nX-GNOME-Autostart-enabled=false\n"
            << false;
        QTest::newRow("another program") << "[Desktop Entry]\nExec=\"/opt/old/orvex\"\n" << false;
        QTest::newRow("Exec in another group") << "[Other]\nExec=\"/opt/v/orvex\"\n" << false;
        QTest::newRow("unterminated quote") << "[Desktop Entry]\nExec=\"/opt/v/orvex\n" << false;
    }
    void readsWhatTheSessionSees()
    {
        QFETCH(QString, entry);
        QFETCH(bool, enabled);
        // The entry is written directly, bypassing enable(), so isEnabled() is judged from the
        // file alone.
        writeAll(entryPath("Velmora"), entry);
        auto autostart = Autostart::createSystem();
        autostart->setup("Velmora", "/opt/v/orvex");
        QCOMPARE(autostart->isEnabled(), enabled);
    }

    void failuresReportFalse()
    {
        auto autostart = Autostart::createSystem();
        autostart->setup("Velmora", "/opt/v/orvex");

        // The autostart folder cannot be created: a file stands in its place.
        writeAll(m_home.path() + "/autostart", "x");
        QVERIFY(!autostart->enable());
        QVERIFY(!autostart->isEnabled());
        QFile::remove(m_home.path() + "/autostart");

        // The entry cannot be written (or removed): a folder holds its name.
        QVERIFY(QDir().mkpath(entryPath("Velmora") + "/child"));
        // A folder in place of the entry makes both writing and removing fail, so disable()
        // reports false here, unlike the missing-file case in enableDisableReadBack.
        QVERIFY(!autostart->enable());
        QVERIFY(!autostart->isEnabled());
        QVERIFY(!autostart->disable());

        // Without set-up, or with a name that would leave the folder, nothing happens.
        auto bare = Autostart::createSystem();
        QVERIFY(!bare->enable());
        QVERIFY(!bare->isEnabled());
        // "../escape" would put the file one level above the autostart folder; the check confirms
        // nothing landed there.
        bare->setup("../escape", "/opt/v/orvex");
        QVERIFY(!bare->enable());
        QVERIFY(!QFile::exists(m_home.path() + "/escape.desktop"));
    }

    void execRoundTrip_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "/opt/orvex"
                               << "\"/opt/orvex\"";
        QTest::newRow("blank") << "/a b/orvex"
                               << "\"/a b/orvex\"";
        // Expected values are C++ literals: the actual Exec text for /a"$`/o is "/a\\"\\$\\`/o",
        // with two backslashes before each of the quote, dollar and backtick. A backslash becomes
        // four, and % becomes %%.
        QTest::newRow("quote dollar backtick") << "/a\"$`/o"
                                               << "\"/a\\\\\"\\\\$\\\\`/o\"";
        QTest::newRow("backslash") << "/a\\b"
                                   << "\"/a\\\\\\\\b\"";
        QTest::newRow("percent") << "/100%/o"
                                 << "\"/100%%/o\"";
    }
    void execRoundTrip()
    {
        QFETCH(QString, exe);
        QFETCH(QString, value);
        QCOMPARE(DesktopEntry::execValue(exe), value);
        // Reading the value back must undo the escaping exactly, giving one argument equal to the
        // original path.
        QCOMPARE(DesktopEntry::execArguments(value), QStringList{exe});
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
