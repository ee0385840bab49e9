#pragma once

#include "state/provider.h"

#include <memory>

class AuthStore;
class PanelAdapter;
class RemoteConfig;
class PreferencesStore;

// The long-lived objects start-up makes, handed to every screen, entry and
// service. Start-up overrides all four; read without an override, each fails
// with "<name> must be overridden".
extern Provider<std::shared_ptr<AuthStore>> authStoreProvider;
extern Provider<std::shared_ptr<PanelAdapter>> panelAdapterProvider;
extern Provider<std::shared_ptr<RemoteConfig>> remoteConfigProvider;
extern Provider<std::shared_ptr<PreferencesStore>> sharedPreferencesProvider;
