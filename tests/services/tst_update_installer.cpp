// The updater's download against the stand-in service's installer routes
// (sized, unsized, stalling, cut, too large, missing) and its installation
// order: nothing starts unless the signature is good, and the tunnel is down
// and the system proxy cleared before the installer starts and the program
// ends.

#include "platform/http/http_client_factory.h"
#include "services/update_installer.h"
#include "support/fake_installer_launcher.h"
#include "support/loopback_tls.h"
#include "support/run_task.h"
#include "support/scripted_tunnel_service.h"
#include "support/standin_downloads.h"
#include "support/standin_service.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened yields an empty array, so a missing installer shows up as a failed
// comparison instead of an exception.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A connected tunnel whose system proxy clear takes a while and then shows
// up among the launcher's events.
class _SlowClearTunnel : public ScriptedTunnelService {
public:
    // The events list is shared with the launcher, so the proxy clear and the launcher's own steps
    // land in one ordered log.
    explicit _SlowClearTunnel(std::shared_ptr<QStringList> events) : m_events(std::move(events)) {}
    // The base disconnect runs first, then a 30 ms sleep lets the event loop turn. If install did
    // not await this method, "start" would be logged before "proxy cleared". It returns true
    // whatever the base call returned.
    QCoro::Task<bool> disconnectAndClear(int limitMs) override
    {
        co_await ScriptedTunnelService::disconnectAndClear(limitMs);
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        m_events->append(QStringLiteral("proxy cleared"));
        co_return true;
    }

private:
    std::shared_ptr<QStringList> m_events;
};

} // namespace

// The service is started once for the whole class. The temporary folder and the rig are rebuilt
// before every test, so each test starts with an empty folder, an empty event log and no recorded
// exits.
class TestUpdateInstaller : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinService> m_service;
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<InstallerRig> m_rig;

    // Maps a route name on the local service to its https download URL.
    QString url(const QString &name) const { return m_service->downloadUrl(name); }

    // A disconnect that takes a while: the start must wait for it.
    std::shared_ptr<UpdateInstaller> installer(UpdateInstaller::Limits limits = {})
    {
        // Every call builds a new installer over the same rig and folder, so two installers in one
        // test compute the same target path.
        return m_rig->installer(m_temp->path(), limits, 30);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Skips the whole class before the service starts when loopback TLS is unavailable.
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        m_service = std::make_unique<StandinService>(BuildSettings{});
        QVERIFY(m_service->start());
        // The HTTP client must trust the service's extra CA and resolve its named hosts before any
        // download, otherwise every https request would fail.
        QVERIFY(HttpClientFactory::install(m_service->clientSettings().extraCaPem,
                                           m_service->clientSettings().namedHosts()));
    }
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        m_rig = std::make_unique<InstallerRig>();
    }

    void downloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("failure"); // how the reason begins; empty: the download succeeds
        QTest::addColumn<bool>("sizeKnown");
        // 1 << 30 is 1 GiB, far above any route's size, so only the two bounded rows can hit the
        // size limit.
        const qint64 plenty = 1 << 30;
        QTest::newRow("with size") << "orvex-setup.exe" << plenty << "" << true;
        QTest::newRow("without size") << "unsized.exe" << plenty << "" << false;
        QTest::newRow("msi") << "orvex-setup.msi" << plenty << "" << true;
        QTest::newRow("stalling") << "stalling.exe" << plenty << "下载停滞，1 秒内没有收到数据" << true;
        QTest::newRow("cut") << "cut.exe" << plenty << "下载不完整（收到 109226 / 327680 字节）" << true;
        // 100 * 1024 = 102400 bytes. The sized route is refused from its announced size. The
        // unsized route, bounded at 204800 bytes, can only be refused by counting the bytes
        // actually received.
        QTest::newRow("size header over the bound") << "orvex-setup.exe" << qint64(100 * 1024) << "安装包过大" << true;
        QTest::newRow("unsized past the bound") << "unsized.exe" << qint64(200 * 1024) << "安装包过大" << false;
        QTest::newRow("missing") << "nothing.exe" << plenty << "服务器返回 HTTP 404" << false;
    }
    void downloads()
    {
        QFETCH(QString, name);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, failure);
        QFETCH(bool, sizeKnown);
        UpdateInstaller::Limits limits;
        // A 1000 ms stall limit keeps the stalling row short.
        limits.stallTimeoutMs = 1000;
        limits.maxBytes = maxBytes;
        const auto updater = installer(limits);
        // The target is computed before downloading so the failure branch can check that nothing
        // is left at that path.
        const QString target = updater->installerPathFor(url(name));
        QList<QPair<qint64, qint64>> reports;
        try {
            const QString path = runTask(updater->download(
                url(name), [&reports](qint64 received, qint64 total) { reports << qMakePair(received, total); }));
            QVERIFY2(failure.isEmpty(), "the download should have failed");
            QCOMPARE(path, target);
            QCOMPARE(readAll(path), StandinDownloads::installerBytes());
            // More than one report shows that progress arrives while the download runs, not only
            // at its end. The last report must account for every byte.
            QVERIFY(reports.size() > 1);
            QCOMPARE(reports.last().first, StandinDownloads::kInstallerSize);
            for (const auto &r : reports)
                QCOMPARE(r.second > 0, sizeKnown);
        } catch (const UpdateError &e) {
            // Only the start of the reason is matched, because the message can carry details after
            // it. An empty failure column makes any exception fail this check, and QVERIFY2 prints
            // the actual message.
            QVERIFY2(!failure.isEmpty() && e.message().startsWith(failure), qPrintable(e.message()));
            // Neither the installer nor a part of it is left behind.
            QVERIFY(!QFile::exists(target));
            QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        }
        // Downloading alone never reaches the launcher: there is no verify, no network release and
        // no start.
        QVERIFY(m_rig->launcher->events->isEmpty());
    }

    // An older installer of the same name is replaced, never appended to,
    // and a failed download leaves it alone.
    void replacesAnOlderInstaller()
    {
        const auto updater = installer();
        const QString target = updater->installerPathFor(url(QStringLiteral("orvex-setup.exe")));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 500 KiB of filler is written first. Matching the new bytes exactly afterwards shows the
        // file was truncated, not appended to.
        old.write(QByteArray(500 * 1024, 'o'));
        old.close();
        QCOMPARE(runTask(updater->download(url(QStringLiteral("orvex-setup.exe")), {})), target);
        QCOMPARE(readAll(target), StandinDownloads::installerBytes());

        UpdateInstaller::Limits limits;
        limits.stallTimeoutMs = 500;
        const auto stalled = installer(limits);
        // A second installer with a 500 ms stall limit writes to the same target path. Its failure
        // must leave the completed file untouched.
        QVERIFY_THROWS_EXCEPTION(UpdateError, runTask(stalled->download(url(QStringLiteral("stalling.exe")), {})));
        QCOMPARE(readAll(target), StandinDownloads::installerBytes());
    }

    void cancelled()
    {
        const auto updater = installer();
        HttpCancelToken cancel;
        // After 20 ms the timer cancels, while the stalling route is still sending nothing. The
        // lambda is mutable because cancel() is called on its captured copy.
        QTimer::singleShot(20, [cancel]() mutable { cancel.cancel(); });
        try {
            runTask(updater->download(url(QStringLiteral("stalling.exe")), {}, cancel));
            QFAIL("a cancelled download completed");
        } catch (const UpdateError &e) {
            QCOMPARE(e.message(), QStringLiteral("下载已取消"));
        }
    }

    void installOrder()
    {
        const auto updater = installer();
        const QString path = runTask(updater->download(url(QStringLiteral("orvex-setup.exe")), {}));
        runTask(updater->install(path));
        // Exactly three events, in this order: the signature check, then the network release, then
        // the start. After that the program exits once, with code 0.
        QCOMPARE(*m_rig->launcher->events,
                 (QStringList{QStringLiteral("verify ") + path, QStringLiteral("network released"),
                              QStringLiteral("start ") + path}));
        QCOMPARE(m_rig->exits, QList<int>{0});
    }

    void installerWaitsForTheProxyClear()
    {
        // The tunnel writes into the launcher's log, so its "proxy cleared" must fall between
        // verify and start.
        auto tunnel = std::make_shared<_SlowClearTunnel>(m_rig->launcher->events);
        tunnel->setState(TunnelStatus::connected, Server{});
        QList<int> exits;
        // Built directly, not through the rig, so the release step goes through releaseTunnel with
        // this tunnel. Exit codes are collected locally, and the limits are the defaults.
        UpdateInstaller updater(
            m_rig->launcher, [tunnel] { return UpdateInstaller::releaseTunnel(tunnel); },
            [&exits](int code) { exits << code; }, m_temp->path(), {});
        const QString path = runTask(updater.download(url(QStringLiteral("orvex-setup.exe")), {}));
        runTask(updater.install(path));
        // One clear only, and the tunnel ends disconnected.
        QCOMPARE(tunnel->clears, 1);
        QCOMPARE(tunnel->status(), TunnelStatus::disconnected);
        QCOMPARE(*m_rig->launcher->events,
                 (QStringList{QStringLiteral("verify ") + path, QStringLiteral("proxy cleared"),
                              QStringLiteral("start ") + path}));
        QCOMPARE(exits, QList<int>{0});
    }

    void badSignatureStartsNothing()
    {
        // With a refusal set, the launcher rejects verification with this text, and install must
        // pass the same text on in an InstallerError.
        m_rig->launcher->refusal = QStringLiteral("安装包没有数字签名");
        const auto updater = installer();
        const QString path = runTask(updater->download(url(QStringLiteral("orvex-setup.exe")), {}));
        try {
            runTask(updater->install(path));
            QFAIL("installed without a signature");
        } catch (const InstallerError &e) {
            QCOMPARE(e.message(), QStringLiteral("安装包没有数字签名"));
        }
        // Still connected, nothing started, still running, and the refused
        // file is gone from the temporary folder.
        QCOMPARE(*m_rig->launcher->events, QStringList{QStringLiteral("verify ") + path});
        QVERIFY(m_rig->launcher->started.isEmpty());
        QVERIFY(m_rig->exits.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // Where nothing can be installed nothing is downloaded: no file lands
    // in the temporary folder.
    void nothingDownloadedWhereNothingInstalls()
    {
        // With installs off, canInstall is false, and download must throw before writing anything.
        m_rig->launcher->installs = false;
        const auto updater = installer();
        QVERIFY(!updater->canInstall());
        try {
            runTask(updater->download(url(QStringLiteral("orvex-setup.exe")), {}));
            QFAIL("downloaded where nothing installs");
        } catch (const UpdateError &) {
        }
        // An empty folder means neither the installer nor a partial file was created.
        QVERIFY(QDir(m_temp->path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_update_installer.moc"
