#pragma once

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "platform/preferences/preferences_store.h"
#include "support/fake_secret_store.h"
#include "support/standin_service.h"

#include <QTemporaryDir>

#include <memory>

// The in-process stand-in service with a fresh login storage per test case,
// for tests that talk to the panel through the real adapter. start() once
// (initTestCase), reset() before every case (init).
class StandinPanelFixture {
public:
    // Starts the service with the given middleware key and trusts its CA for
    // every HTTP client of the process.
    bool start(const QString &middlewareKey);
    // No faults, the usual routes, empty logs; new secrets, preferences,
    // login storage and remote configuration.
    void reset();

    std::unique_ptr<StandinService> service;
    std::shared_ptr<FakeSecretStore> secrets;
    std::shared_ptr<PreferencesStore> prefs;
    std::shared_ptr<AuthStore> store;
    std::shared_ptr<RemoteConfig> config;

private:
    QTemporaryDir m_dir;
    int m_case = 0;
};
