// The updater's whole road on Windows: the stand-in service's remote
// configuration offers a newer version; the client's updater downloads its
// installer over HTTPS (Schannel), the system's WinVerifyTrust checks its
// code signature, the installer is started detached (silent, as the update
// runs it) and the client exits (with code 0); the new version ends up
// installed. An installer without a signature, or one changed after signing, is
// refused and removed, and nothing is installed.
//
// scripts/test-windows hands over the newer version's installer signed with
// the test code-signing certificate (tests/support/keys/codesign*.pem,
// test-only) as ORVEX_UPDATE_SIGNED and unsigned as ORVEX_UPDATE_UNSIGNED;
// the test's root is trusted for the run in the Wine prefix's store only.

#include "app/win/road_win.h"
#include "config/remote_config.h"
#include "platform/app_info/app_info.h"
#include "platform/http/http_client_factory.h"
#include "platform/installer/installer_launcher.h"
#include "services/update_checker.h"
#include "services/update_installer.h"
#include "support/loopback_tls.h"
#include "support/run_task.h"
#include "support/standin_service.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <wincrypt.h>

#include <memory>
#include <optional>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test root in the current user's Root store (a prompt on Windows; none
// under Wine, where alone this runs), removed again at the end.
class TrustedTestRoot {
public:
    bool add()
    {
        const QByteArray pem = readAll(QStringLiteral(ORVEX_TEST_KEYS_DIR "/codesign_ca.pem"));
        const QByteArray der = QByteArray::fromBase64(
            pem.mid(pem.indexOf('\n') + 1, pem.indexOf("-----END") - pem.indexOf('\n') - 1).replace('\n', ""));
        m_store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        return m_store && ::CertAddEncodedCertificateToStore(
                              m_store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.constData()),
                              DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &m_added);
    }
    ~TrustedTestRoot()
    {
        if (m_added)
            ::CertDeleteCertificateFromStore(m_added); // frees it too
        if (m_store)
            ::CertCloseStore(m_store, 0);
    }

private:
    HCERTSTORE m_store = nullptr;
    PCCERT_CONTEXT m_added = nullptr;
};

const QString kNewVersion = QStringLiteral("9.0.0");

} // namespace

class TestUpdateRoadWin : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinService> m_service;
    std::unique_ptr<TrustedTestRoot> m_root;
    QByteArray m_served; // the installer the stand-in hands out now
    QString m_signed;
    QString m_unsigned;

    // The update offer, as the client's check finds it at start-up.
    std::optional<UpdateOffer> offer()
    {
        RemoteConfig config(m_service->clientSettings());
        runTask(config.load());
        return UpdateChecker::offerFor(config, AppInfo::version());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!runningUnderWine())
            QSKIP(road::notOnWindowsReason());
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        m_signed = qEnvironmentVariable("ORVEX_UPDATE_SIGNED");
        m_unsigned = qEnvironmentVariable("ORVEX_UPDATE_UNSIGNED");
        QVERIFY2(QFileInfo(m_signed).isFile() && QFileInfo(m_unsigned).isFile(),
                 "no installers at ORVEX_UPDATE_SIGNED / ORVEX_UPDATE_UNSIGNED (scripts/test-windows makes them)");
        QVERIFY2(!QFileInfo::exists(road::installFolder()), "the prefix already has an installation");
        m_root = std::make_unique<TrustedTestRoot>();
        QVERIFY(m_root->add());

        m_service = std::make_unique<StandinService>(BuildSettings{});
        QVERIFY(m_service->start());
        m_service->setAppUpdate(kNewVersion, false, QStringLiteral("新版本"));
        m_service->sharePanelPort(
            [](const StandinRequest &r) { return r.path.startsWith(QLatin1String("/download/")); },
            [this](const StandinRequest &) {
                StandinReply reply;
                reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
                reply.body = m_served;
                return reply;
            });
        QVERIFY(HttpClientFactory::install(m_service->clientSettings().extraCaPem,
                                           m_service->clientSettings().namedHosts()));
    }
    void cleanupTestCase()
    {
        if (QFileInfo::exists(road::installFolder() + QStringLiteral("/uninstall.exe")))
            road::uninstall();
        m_root.reset();
    }

    // Downloaded, verified, started detached; the client exits with 0 and
    // the installer puts the new version in place and starts it.
    void signedUpdateIsInstalled()
    {
        const std::optional<UpdateOffer> update = offer();
        QVERIFY2(update, "the stand-in offers no update");
        QCOMPARE(update->latestVersion, kNewVersion);
        m_served = readAll(m_signed);
        QVERIFY(!m_served.isEmpty());

        QTemporaryDir temp;
        std::optional<int> exitCode;
        bool released = false;
        UpdateInstaller installer(
            std::shared_ptr<InstallerLauncher>(InstallerLauncher::createSystem()),
            [&released]() -> QCoro::Task<void> {
                released = true;
                co_return;
            },
            [&exitCode](int code) { exitCode = code; }, temp.path(), UpdateInstaller::Limits{});
        const QString path = runTask(installer.download(update->downloadUrl, {}), 60000);
        QCOMPARE(readAll(path), m_served);
        runTask(installer.install(path), 60000);
        QVERIFY(released);
        QCOMPARE(exitCode, std::optional<int>(0));

        // The detached installer, on its own, puts the new version in place.
        QTRY_COMPARE_WITH_TIMEOUT(road::installedVersion(), kNewVersion, 120000);
        QVERIFY(QFileInfo::exists(road::installedClient()));
        road::uninstall();
    }

    // Refused before anything starts: the file is removed, nothing installed.
    void refusedInstallers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unsigned") << "unsigned" << QStringLiteral("安装包没有数字签名");
        QTest::newRow("changed after signing") << "tampered" << QStringLiteral("安装包与其数字签名不符，可能已被篡改");
    }
    void refusedInstallers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == QLatin1String("unsigned")) {
            m_served = readAll(m_unsigned);
        } else {
            // One byte of the signed installer's packed data changed.
            m_served = readAll(m_signed);
            QVERIFY(m_served.size() > 100000);
            m_served[m_served.size() / 2] = char(m_served[m_served.size() / 2] ^ 0x5A);
        }
        const std::optional<UpdateOffer> update = offer();
        QVERIFY(update);

        QTemporaryDir temp;
        std::optional<int> exitCode;
        bool released = false;
        UpdateInstaller installer(
            std::shared_ptr<InstallerLauncher>(InstallerLauncher::createSystem()),
            [&released]() -> QCoro::Task<void> {
                released = true;
                co_return;
            },
            [&exitCode](int code) { exitCode = code; }, temp.path(), UpdateInstaller::Limits{});
        const QString path = runTask(installer.download(update->downloadUrl, {}), 60000);
        QVERIFY(QFileInfo::exists(path));
        QString refusal;
        try {
            runTask(installer.install(path), 60000);
        } catch (const InstallerError &e) {
            refusal = e.message();
        }
        QCOMPARE(refusal, reason);
        QVERIFY2(!QFileInfo::exists(path), "the refused installer was left in place");
        QVERIFY(!released);
        QVERIFY(!exitCode);
        QVERIFY(road::installedVersion().isEmpty());
        QVERIFY(!QFileInfo::exists(road::installFolder()));
    }
};

QTEST_GUILESS_MAIN(TestUpdateRoadWin)
#include "tst_update_road_win.moc"
