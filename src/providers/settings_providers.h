#pragma once

#include "models/app_route.h"
#include "models/theme_mode.h"
#include "services/proxy_mode.h"
#include "state/notifier.h"
#include "state/state_provider.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Autostart;
class PreferencesStore;

// The user's settings. Each persisted setting belongs to one notifier bound to
// one preference key: read once when the entry is first used, written on every
// change. Every setter publishes the new state first (so a connect started
// right after an edit already sees it) and then writes the key; a failed write
// reaches the setter's caller and the new state stays in effect for the run.

class _BoolSettingNotifier : public Notifier<bool> {
public:
    _BoolSettingNotifier(std::shared_ptr<PreferencesStore> preferences, QString key, bool defaultValue = false);
    QCoro::Task<void> setValue(bool value);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    QString m_key;
};

// Also copies the value into one of the configuration builder's process-wide
// fragmentation flags, once at creation and before every write.
class _FragmentNotifier : public Notifier<bool> {
public:
    _FragmentNotifier(std::shared_ptr<PreferencesStore> preferences, QString key, bool defaultValue,
                      std::function<void(bool)> onChanged);
    QCoro::Task<void> setValue(bool value);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    QString m_key;
    std::function<void(bool)> m_onChanged;
};

// Custom proxy or direct rules, as typed (trimmed), in the order added.
class _RulesNotifier : public Notifier<QStringList> {
public:
    _RulesNotifier(std::shared_ptr<PreferencesStore> preferences, QString key);
    QCoro::Task<void> add(QString rule);
    // Adds those of `rules` not in the list yet, as add() would one by one,
    // with one change and one save (an import may bring many thousands).
    QCoro::Task<void> addAll(QStringList rules);
    QCoro::Task<void> remove(QString rule);

private:
    QCoro::Task<void> save();
    std::shared_ptr<PreferencesStore> m_preferences;
    QString m_key;
};

class AppRoutesNotifier : public Notifier<QList<AppRoute>> {
public:
    explicit AppRoutesNotifier(std::shared_ptr<PreferencesStore> preferences);
    QCoro::Task<void> add(AppRoute route);
    QCoro::Task<void> remove(QString id);
    QCoro::Task<void> updateRoute(AppRoute route);
    // Clears the chosen server of every route whose server is not in `ids`.
    QCoro::Task<void> cleanupStaleServers(QSet<qint64> ids);

    static const QString key; // "orvex_app_routes"

private:
    QCoro::Task<void> save();
    std::shared_ptr<PreferencesStore> m_preferences;
};

class _LastServerIdNotifier : public Notifier<std::optional<qint64>> {
public:
    explicit _LastServerIdNotifier(std::shared_ptr<PreferencesStore> preferences);
    QCoro::Task<void> set(qint64 id);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
};

// The language of the standard controls: "zh" or "en".
class LocaleNotifier : public Notifier<QString> {
public:
    explicit LocaleNotifier(std::shared_ptr<PreferencesStore> preferences);
    QCoro::Task<void> set(QString locale);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
};

class ThemeModeNotifier : public Notifier<ThemeMode> {
public:
    explicit ThemeModeNotifier(std::shared_ptr<PreferencesStore> preferences);
    QCoro::Task<void> set(ThemeMode mode);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
};

// Start at log-on. The state changes only when the operating system took the
// change; a failure is logged and leaves the state as it was. Never throws.
class AutostartNotifier : public Notifier<bool> {
public:
    // `autostart` is the facility start-up set up with the application's name
    // and path; without one every toggle fails.
    explicit AutostartNotifier(bool initial, std::shared_ptr<Autostart> autostart = nullptr);
    QCoro::Task<void> toggle();

private:
    std::shared_ptr<Autostart> m_autostart;
};

extern NotifierProvider<_BoolSettingNotifier> pacModeProvider;
extern NotifierProvider<_BoolSettingNotifier> defaultFinalProxyProvider;
extern NotifierProvider<_BoolSettingNotifier> lanProxyEnabledProvider;
extern NotifierProvider<_BoolSettingNotifier> tunModeProvider;
extern NotifierProvider<_FragmentNotifier> recordFragmentProvider;
extern NotifierProvider<_FragmentNotifier> deepFragmentProvider;
extern NotifierProvider<_RulesNotifier> customProxyRulesProvider;
extern NotifierProvider<_RulesNotifier> customDirectRulesProvider;
extern NotifierProvider<AppRoutesNotifier> appRoutesProvider;
extern NotifierProvider<_LastServerIdNotifier> lastServerIdProvider;
extern NotifierProvider<LocaleNotifier> localeProvider;
extern NotifierProvider<ThemeModeNotifier> themeModeProvider;
extern StateProvider<ProxyMode> proxyModeProvider;
extern NotifierProvider<AutostartNotifier> autostartProvider;
