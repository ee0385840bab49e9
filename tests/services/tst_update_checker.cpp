// The updater's version check: which versions count as newer, which download
// URL this platform reads, when there is an offer at all, and where the
// installer goes.

#include "config/remote_config.h"
#include "platform/installer/installer_launcher.h"
#include "services/update_checker.h"

#include <QStandardPaths>
#include <QTest>

// Each data function fills a table whose rows QFETCH reads back, one row at a time, in the test
// slot of the same name.
class TestUpdateChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test folders, so nothing the code under test resolves
    // lands in the user's real locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void isNewer_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("numbers, not text") << "1.2.10"
                                           << "1.2.9" << true;
        QTest::newRow("shorter but newer") << "1.3"
                                           << "1.2.9" << true;
        QTest::newRow("missing piece is 0") << "1.2"
                                            << "1.2.0" << false;
        QTest::newRow("fourth piece ignored") << "2.0.0.1"
                                              << "2.0.0" << false;
        QTest::newRow("piece that does not parse is 0") << "1.x.0"
                                                        << "1.0.1" << false;
        QTest::newRow("older") << "1.2.8"
                               << "1.2.9" << false;
        QTest::newRow("equal") << "1.0.0"
                               << "1.0.0" << false;
        QTest::newRow("major first") << "2.0.0"
                                     << "1.99.99" << true;
        // An empty current version reads as 0.0.0, so any latest version above zero is newer.
        QTest::newRow("empty current") << "0.0.1"
                                       << "" << true;
    }
    void isNewer()
    {
        QFETCH(QString, latest);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        // _isNewer is static and is called here without an UpdateChecker instance.
        QCOMPARE(UpdateChecker::_isNewer(latest, current), newer);
    }

    // The file name depends only on whether the URL ends in ".msi", in any letter case. A query
    // after the extension, or no extension at all, falls back to the ".exe" name.
    void installerPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("exe") << "https://d.example/setup.exe"
                             << "wendmark_update.exe";
        QTest::newRow("msi") << "https://d.example/setup.msi"
                             << "wendmark_update.msi";
        QTest::newRow("MSI in upper case") << "https://d.example/SETUP.MSI"
                                           << "wendmark_update.msi";
        QTest::newRow("query after .msi") << "https://d.example/setup.msi?v=2"
                                          << "wendmark_update.exe";
        QTest::newRow("no extension") << "https://d.example/latest"
                                      << "wendmark_update.exe";
    }
    void installerPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // The folder "/tmp/x" has no trailing slash, so installerPath must add exactly one "/"
        // before the name.
        QCOMPARE(UpdateChecker::installerPath(url, QStringLiteral("/tmp/x")), QStringLiteral("/tmp/x/") + name);
    }

    // An offer needs a newer version and this platform's URL; the message
    // and the forced flag travel with it.
    void offer_data()
    {
        QTest::addColumn<QString>("latest"); // "-": none
        QTest::addColumn<QString>("key");    // the key the URL is listed under
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("offered");
        // own is the key this build reads. other is "linux" when own is "windows" and "windows"
        // otherwise, so it never equals own.
        const QString own = InstallerLauncher::downloadKey();
        const QString other = own == QLatin1String("windows") ? QStringLiteral("linux") : QStringLiteral("windows");
        QTest::newRow("newer with this platform's URL") << "9.0.0" << own << "https://d/s.exe" << true;
        QTest::newRow("only the other platform's URL") << "9.0.0" << other << "https://d/s.exe" << false;
        QTest::newRow("empty URL") << "9.0.0" << own << "" << false;
        QTest::newRow("not newer") << "0.9" << own << "https://d/s.exe" << false;
        QTest::newRow("empty version") << "" << own << "https://d/s.exe" << false;
        // The "-" marker leaves latestVersion unset, as opposed to set to "" in the row above.
        QTest::newRow("no version") << "-" << own << "https://d/s.exe" << false;
    }
    void offer()
    {
        QFETCH(QString, latest);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(bool, offered);
        // The config starts from default build settings, and the test then sets its fields
        // directly.
        RemoteConfig config{BuildSettings{}};
        // Skipping the assignment keeps latestVersion at its default, which is how an absent
        // version is told apart from an empty one.
        if (latest != QLatin1String("-"))
            config.latestVersion = latest;
        config.downloadUrls.insert(key, url);
        // forceUpdate is set in every row, so each offered row can check that the flag is carried
        // into the offer.
        config.forceUpdate = true;
        config.updateMessage = QStringLiteral("修复若干问题");
        // Against current "1.0.0", "9.0.0" is newer. "0.9" is not, and an empty latest reads as
        // 0.0.0, which is not newer either.
        const std::optional<UpdateOffer> offer = UpdateChecker::offerFor(config, QStringLiteral("1.0.0"));
        QCOMPARE(offer.has_value(), offered);
        if (!offer)
            return;
        // The offer carries both version strings exactly as given, not reformatted.
        QCOMPARE(offer->latestVersion, latest);
        QCOMPARE(offer->currentVersion, QStringLiteral("1.0.0"));
        QCOMPARE(offer->downloadUrl, url);
        QCOMPARE(offer->message, QStringLiteral("修复若干问题"));
        QVERIFY(offer->forced);
        // Without a message the dialog gets "".
        config.updateMessage.reset();
        // The result is dereferenced without a check: clearing the message must still leave the
        // offer in place, and its message becomes an empty QString.
        QCOMPARE(UpdateChecker::offerFor(config, QStringLiteral("1.0.0"))->message, QString());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_update_checker.moc"
