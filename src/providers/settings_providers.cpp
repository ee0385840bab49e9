/*
 * Implements the persisted setting notifiers and the entries that create them. Each notifier reads
 * its value from the preferences store in its constructor. The list notifiers copy the state,
 * change the copy and publish it as a whole. The fragment notifiers also copy every value into a
 * SingboxConfig static flag. The autostart notifier asks the operating system instead of the
 * store, and the proxy mode is plain in-memory state.
 */
#include "providers/settings_providers.h"

#include "platform/autostart/autostart.h"
#include "platform/errors/exception_text.h"
#include "platform/json/json.h"
#include "platform/logging/log_categories.h"
#include "platform/preferences/preferences_store.h"
#include "providers/base_providers.h"
#include "services/singbox_config.h"

#include <QSet>

#include <stdexcept>

// ---- _BoolSettingNotifier ---------------------------------------------------

_BoolSettingNotifier::_BoolSettingNotifier(std::shared_ptr<PreferencesStore> preferences, QString key,
                                           bool defaultValue)
    : Notifier<bool>(preferences->getBool(key, defaultValue)), m_preferences(std::move(preferences)),
      m_key(std::move(key))
{
}

QCoro::Task<void> _BoolSettingNotifier::setValue(bool value)
{
    // Publishes and writes even when the value equals the current one.
    setState(value);
    m_preferences->setBool(m_key, value);
    co_return;
}

// ---- _FragmentNotifier ------------------------------------------------------

_FragmentNotifier::_FragmentNotifier(std::shared_ptr<PreferencesStore> preferences, QString key, bool defaultValue,
                                     std::function<void(bool)> onChanged)
    : Notifier<bool>(preferences->getBool(key, defaultValue)), m_preferences(std::move(preferences)),
      m_key(std::move(key)), m_onChanged(std::move(onChanged))
{
    // The flag takes the stored value as soon as the entry exists, so it matches the setting
    // before the first setValue.
    if (m_onChanged)
        m_onChanged(state());
}

QCoro::Task<void> _FragmentNotifier::setValue(bool value)
{
    setState(value);
    // The flag is changed before the store write, so a failing write leaves both the flag and the
    // state at the new value.
    if (m_onChanged)
        m_onChanged(value);
    m_preferences->setBool(m_key, value);
    co_return;
}

// ---- _RulesNotifier ---------------------------------------------------------

_RulesNotifier::_RulesNotifier(std::shared_ptr<PreferencesStore> preferences, QString key)
    : Notifier<QStringList>(preferences->getStringList(key, {})), m_preferences(std::move(preferences)),
      m_key(std::move(key))
{
}

QCoro::Task<void> _RulesNotifier::add(QString rule)
{
    // Trims first. Blank text and an exact, case-sensitive repeat return with no change or save,
    // so "  a.com " is dropped when "a.com" exists, but "A.com" is appended.
    const QString trimmed = rule.trimmed();
    if (trimmed.isEmpty() || state().contains(trimmed, Qt::CaseSensitive))
        co_return;
    QStringList next = state();
    next.append(trimmed);
    setState(next);
    co_await save();
}

QCoro::Task<void> _RulesNotifier::addAll(QStringList rules)
{
    QStringList next = state();
    // The set starts from the current rules and grows with each accepted one, so repeats inside
    // `rules` also go in once: state x with rules " y", "y", "", "x" becomes x, y.
    QSet<QString> seen(next.cbegin(), next.cend());
    for (const QString &rule : rules) {
        const QString trimmed = rule.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        next.append(trimmed);
    }
    // next only grows, so an unchanged size means nothing was added, and then neither a change nor
    // a save is made.
    if (next.size() == state().size())
        co_return;
    setState(next);
    co_await save();
}

QCoro::Task<void> _RulesNotifier::remove(QString rule)
{
    QStringList next = state();
    // Matches the text exactly, without the trimming that add does, and still publishes and saves
    // when nothing matched.
    next.removeAll(rule);
    setState(next);
    co_await save();
}

QCoro::Task<void> _RulesNotifier::save()
{
    m_preferences->setStringList(m_key, state());
    co_return;
}

// ---- AppRoutesNotifier ------------------------------------------------------

const QString AppRoutesNotifier::key = QStringLiteral("orvex_app_routes");

namespace {

QList<AppRoute> loadRoutes(const PreferencesStore &preferences)
{
    QList<AppRoute> routes;
    for (const QString &entry : preferences.getStringList(AppRoutesNotifier::key, {})) {
        try {
            const Json json = parseJson(entry.toUtf8());
            // Valid JSON that is not an object is skipped too, and is dropped the same way at the
            // next save.
            if (!json.is_object())
                continue;
            routes.append(AppRoute::fromJson(json));
        } catch (const std::exception &) {
            // A damaged entry is dropped; the next save leaves it out of the store.
        }
    }
    return routes;
}

} // namespace

AppRoutesNotifier::AppRoutesNotifier(std::shared_ptr<PreferencesStore> preferences)
    : Notifier<QList<AppRoute>>(loadRoutes(*preferences)), m_preferences(std::move(preferences))
{
}

QCoro::Task<void> AppRoutesNotifier::add(AppRoute route)
{
    // A route whose id is already present is ignored, not replaced; updateRoute is the path that
    // replaces.
    for (const AppRoute &r : state()) {
        if (r.id == route.id)
            co_return;
    }
    QList<AppRoute> next = state();
    next.append(route);
    setState(next);
    co_await save();
}

QCoro::Task<void> AppRoutesNotifier::remove(QString id)
{
    // Rebuilds the list without every route of that id; an unknown id still publishes and saves
    // the same list.
    QList<AppRoute> next;
    for (const AppRoute &r : state()) {
        if (r.id != id)
            next.append(r);
    }
    setState(next);
    co_await save();
}

QCoro::Task<void> AppRoutesNotifier::updateRoute(AppRoute route)
{
    QList<AppRoute> next = state();
    // Replaces every route with a matching id in place. A route with an unknown id is not added,
    // though the list is still published and saved.
    for (AppRoute &r : next) {
        if (r.id == route.id)
            r = route;
    }
    setState(next);
    co_await save();
}

QCoro::Task<void> AppRoutesNotifier::cleanupStaleServers(QSet<qint64> ids)
{
    bool changed = false;
    QList<AppRoute> next = state();
    for (AppRoute &r : next) {
        // Routes with no server are left alone, and an empty `ids` clears every route that has a
        // server. For ids 1, 2, routes on servers 2 and 7 lose only the one on 7.
        if (r.serverId && !ids.contains(*r.serverId)) {
            r = r.copyWith(std::nullopt, std::nullopt);
            changed = true;
        }
    }
    // Nothing is published or written unless at least one route changed.
    if (!changed)
        co_return;
    setState(next);
    co_await save();
}

QCoro::Task<void> AppRoutesNotifier::save()
{
    QStringList entries;
    // Each route becomes one JSON text entry, the form loadRoutes parses back.
    for (const AppRoute &r : state())
        entries.append(QString::fromUtf8(dumpJson(r.toJson())));
    m_preferences->setStringList(key, entries);
    co_return;
}

// ---- _LastServerIdNotifier --------------------------------------------------

namespace {
const QString kLastServerKey = QStringLiteral("orvex_last_server_id");
const QString kLocaleKey = QStringLiteral("orvex_locale");
const QString kThemeKey = QStringLiteral("orvex_theme_mode");
} // namespace

_LastServerIdNotifier::_LastServerIdNotifier(std::shared_ptr<PreferencesStore> preferences)
    : Notifier<std::optional<qint64>>(preferences->getInt(kLastServerKey)), m_preferences(std::move(preferences))
{
}

QCoro::Task<void> _LastServerIdNotifier::set(qint64 id)
{
    // The state can only be given a value here, never cleared back to none.
    setState(id);
    m_preferences->setInt(kLastServerKey, id);
    co_return;
}

// ---- LocaleNotifier ---------------------------------------------------------

LocaleNotifier::LocaleNotifier(std::shared_ptr<PreferencesStore> preferences)
    : Notifier<QString>(preferences->getString(kLocaleKey, {}) == QLatin1String("en") ? QStringLiteral("en")
                                                                                      : QStringLiteral("zh")),
      m_preferences(std::move(preferences))
{
}

QCoro::Task<void> LocaleNotifier::set(QString locale)
{
    // Only the language part is kept ("en-US" is stored as "en").
    const QString language = locale.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    // Only the language part is stored, so "zh_CN" becomes "zh". A language other than "en" or
    // "zh" stays in effect for this run but reads back as "zh" at the next start, because the
    // constructor maps anything but "en" to "zh".
    setState(language);
    m_preferences->setString(kLocaleKey, language);
    co_return;
}

// ---- ThemeModeNotifier ------------------------------------------------------

ThemeModeNotifier::ThemeModeNotifier(std::shared_ptr<PreferencesStore> preferences)
    : Notifier<ThemeMode>(themeModeFromKey(preferences->getString(kThemeKey, {}))),
      m_preferences(std::move(preferences))
{
}

QCoro::Task<void> ThemeModeNotifier::set(ThemeMode mode)
{
    setState(mode);
    m_preferences->setString(kThemeKey, themeModeKey(mode));
    co_return;
}

// ---- AutostartNotifier ------------------------------------------------------

AutostartNotifier::AutostartNotifier(bool initial, std::shared_ptr<Autostart> autostart)
    : Notifier<bool>(initial), m_autostart(std::move(autostart))
{
}

QCoro::Task<void> AutostartNotifier::toggle()
{
    // The target is the opposite of the current state; it becomes the state only after enable or
    // disable reports success.
    const bool target = !state();
    try {
        // A missing facility and a refused change are both thrown, so the single catch below logs
        // them the same way.
        if (!m_autostart)
            throw std::runtime_error("start at log-on is not set up");
        const bool ok = target ? m_autostart->enable() : m_autostart->disable();
        if (!ok)
            throw std::runtime_error(target ? "the entry could not be registered" : "the entry could not be removed");
        setState(target);
    } catch (const std::exception &e) {
        qCDebug(lcAutostart).noquote() << "[autostart] toggle failed: " + exceptionText(e);
    }
    co_return;
}

// ---- entries ----------------------------------------------------------------

namespace {

std::shared_ptr<PreferencesStore> prefs(Ref ref) { return ref.read(sharedPreferencesProvider); }

} // namespace

// The defaults apply only while the key has never been written: PAC mode starts on, and the other
// three start off.
NotifierProvider<_BoolSettingNotifier> pacModeProvider("pacModeProvider", [](Ref ref) {
    return std::make_shared<_BoolSettingNotifier>(prefs(ref), QStringLiteral("orvex_pac_mode"), true);
});
NotifierProvider<_BoolSettingNotifier> defaultFinalProxyProvider("defaultFinalProxyProvider", [](Ref ref) {
    return std::make_shared<_BoolSettingNotifier>(prefs(ref), QStringLiteral("orvex_default_final_proxy"), false);
});
NotifierProvider<_BoolSettingNotifier> lanProxyEnabledProvider("lanProxyEnabledProvider", [](Ref ref) {
    return std::make_shared<_BoolSettingNotifier>(prefs(ref), QStringLiteral("orvex_lan_proxy"), false);
});
NotifierProvider<_BoolSettingNotifier> tunModeProvider("tunModeProvider", [](Ref ref) {
    return std::make_shared<_BoolSettingNotifier>(prefs(ref), QStringLiteral("orvex_tun_mode"), false);
});
NotifierProvider<_FragmentNotifier> recordFragmentProvider("recordFragmentProvider", [](Ref ref) {
    // Record fragmentation defaults on and deep fragmentation off; each callback writes only its
    // own SingboxConfig flag.
    return std::make_shared<_FragmentNotifier>(prefs(ref), QStringLiteral("orvex_record_fragment"), true,
                                               [](bool v) { SingboxConfig::recordFragment = v; });
});
NotifierProvider<_FragmentNotifier> deepFragmentProvider("deepFragmentProvider", [](Ref ref) {
    return std::make_shared<_FragmentNotifier>(prefs(ref), QStringLiteral("orvex_deep_fragment"), false,
                                               [](bool v) { SingboxConfig::deepFragment = v; });
});
NotifierProvider<_RulesNotifier> customProxyRulesProvider("customProxyRulesProvider", [](Ref ref) {
    return std::make_shared<_RulesNotifier>(prefs(ref), QStringLiteral("orvex_proxy_rules"));
});
NotifierProvider<_RulesNotifier> customDirectRulesProvider("customDirectRulesProvider", [](Ref ref) {
    return std::make_shared<_RulesNotifier>(prefs(ref), QStringLiteral("orvex_direct_rules"));
});
NotifierProvider<AppRoutesNotifier> appRoutesProvider("appRoutesProvider", [](Ref ref) {
    return std::make_shared<AppRoutesNotifier>(prefs(ref));
});
NotifierProvider<_LastServerIdNotifier> lastServerIdProvider("lastServerIdProvider", [](Ref ref) {
    return std::make_shared<_LastServerIdNotifier>(prefs(ref));
});
NotifierProvider<LocaleNotifier> localeProvider("localeProvider",
                                                [](Ref ref) { return std::make_shared<LocaleNotifier>(prefs(ref)); });
NotifierProvider<ThemeModeNotifier> themeModeProvider("themeModeProvider", [](Ref ref) {
    return std::make_shared<ThemeModeNotifier>(prefs(ref));
});
// Not persisted: every run starts in rules mode.
StateProvider<ProxyMode> proxyModeProvider("proxyModeProvider", ProxyMode::rules);
// This factory gives no Autostart facility and a false state, so toggles on the instance it makes
// only log a failure.
NotifierProvider<AutostartNotifier> autostartProvider("autostartProvider",
                                                      [](Ref) { return std::make_shared<AutostartNotifier>(false); });
