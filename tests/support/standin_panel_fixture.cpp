#include "support/standin_panel_fixture.h"

#include "platform/http/http_client_factory.h"

bool StandinPanelFixture::start(const QString &middlewareKey)
{
    if (!m_dir.isValid())
        return false;
    BuildSettings base;
    base.middlewareKey = middlewareKey;
    base.subscribeDomain = QStringLiteral("localhost:1");
    service = std::make_unique<StandinService>(base);
    return service->start() &&
           HttpClientFactory::install(service->clientSettings().extraCaPem, service->clientSettings().namedHosts());
}

void StandinPanelFixture::reset()
{
    service->setPanelFault(StandinService::PanelFault::None);
    service->setEnvelopeFault(StandinService::EnvelopeFault::None);
    service->resetRoutes();
    service->clearLogs();
    secrets = std::make_shared<FakeSecretStore>();
    // ++m_case numbers each case's files (p1.ini with servers1.bin, then p2.ini with
    // servers2.bin), so no preferences or saved logins carry over between cases.
    prefs = std::make_shared<PreferencesStore>(m_dir.filePath(QStringLiteral("p%1.ini").arg(++m_case)));
    store = std::make_shared<AuthStore>(secrets, prefs, AuthStore::Clock{},
                                        m_dir.filePath(QStringLiteral("servers%1.bin").arg(m_case)));
    config = std::make_shared<RemoteConfig>(service->clientSettings());
}
