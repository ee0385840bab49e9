// The stand-in service as its own process on the demo ports: the client's
// compiled (demo) settings load the remote configuration from its mirrors and
// sign in through its middleware host, so the client can be run against it.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/http/http_client_factory.h"
#include "platform/preferences/preferences_store.h"
#include "platform/secret_store/memory_secret_store.h"
#include "support/loopback_tls.h"
#include "support/standin_service.h"
#include "support/standin_wait.h"
#include "support/test_process.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestStandinProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so whatever the client stores stays out
    // of the user's real folders.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
    }

    void demoSettingsWorkAgainstTheProgram()
    {
        const BuildSettings &settings = BuildSettings::compiled();
        const quint16 port = quint16(QUrl(QStringLiteral("https://") + settings.middlewareDomain).port());
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, port))
                QSKIP("the demo port is taken (a stand-in may already run)");
        }
        TestProcess program;
        QVERIFY2(program.start(QStringLiteral("standin_service")), qPrintable(program.errorText()));
        QVERIFY2(program.waitForLine(QStringLiteral("standin_service ready")), qPrintable(program.output()));

        // Installed before RemoteConfig exists, so loading the configuration already trusts the
        // extra CA and resolves the named hosts.
        QVERIFY(HttpClientFactory::install(settings.extraCaPem, settings.namedHosts()));
        auto config = std::make_shared<RemoteConfig>(settings);
        awaitTask(config->load());
        QCOMPARE(config->encryptSalt, StandinService::configSalt());
        QCOMPARE(config->latestVersion, std::optional<QString>(QStringLiteral("1.0.0")));

        QTemporaryDir dir;
        auto store =
            std::make_shared<AuthStore>(std::make_shared<MemorySecretStore>(),
                                        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini"))));
        QuibAdapter adapter(store, QStringLiteral("https://") + config->middlewareDomains.first(), config);
        awaitTask(adapter.login(StandinService::demoEmail, StandinService::demoPassword));
        QCOMPARE(awaitTask(adapter.getUserInfo()).email, StandinService::demoEmail);
    }
};

QTEST_GUILESS_MAIN(TestStandinProgram)
#include "tst_standin_program.moc"
