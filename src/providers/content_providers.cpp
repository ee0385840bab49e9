/*
 * Exposes the signed-in account's panel content as provider entries, and tracks which channel
 * notices the user has read. Each panel entry takes the adapter from panelAdapterProvider and
 * awaits one call. Apart from the plans, each turns any failure into an empty result, and the
 * entries that call watchSignedIn give an empty result while signed out. _TgNoticeReadNotifier
 * keeps the read ids in memory, publishes each change and then writes the whole list to
 * preferences. The unread count and the urgent notice watch both the notice list and the read ids,
 * so they recompute when either one changes.
 */
#include "providers/content_providers.h"

#include "panel/adapters/panel_adapter.h"
#include "platform/preferences/preferences_store.h"
#include "providers/account_scope.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"

// ---- _TgNoticeReadNotifier --------------------------------------------------

const QString _TgNoticeReadNotifier::key = QStringLiteral("tg_notice_read_ids");

namespace {

// Parses each stored entry as a decimal id. Text that does not parse becomes 0 and is skipped like
// a stored 0, and a repeated id is kept once, at its first position.
QList<qint64> storedReadIds(const PreferencesStore &preferences)
{
    QList<qint64> ids;
    for (const QString &text : preferences.getStringList(_TgNoticeReadNotifier::key, {})) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        const qint64 value = ok ? id : 0;
        // For example, the entries "12", "x", "12", "0", "7" give the list 12, 7.
        if (value != 0 && !ids.contains(value))
            ids.append(value);
    }
    return ids;
}

} // namespace

// Read at creation, not after it: a mark made before a later load would be
// written over the stored marks and lose them.
_TgNoticeReadNotifier::_TgNoticeReadNotifier(std::shared_ptr<PreferencesStore> preferences)
    : Notifier<QList<qint64>>(storedReadIds(*preferences)), m_preferences(std::move(preferences))
{
}

QCoro::Task<void> _TgNoticeReadNotifier::markRead(qint64 id)
{
    // An id that is already read returns before any change, so marking it again neither notifies
    // watchers nor writes the store.
    if (state().contains(id))
        co_return;
    // The copy is extended and published before persist runs, because persist writes whatever
    // state() holds at that moment.
    QList<qint64> next = state();
    next.append(id);
    setState(next);
    co_await persist();
}

// Adds each id not yet present, in the order given, checking against the growing list so that
// repeats inside `ids` go in once: state 3 with ids 3, 5, 5 becomes 3, 5. Unlike markRead, it
// publishes and writes even when nothing was added.
QCoro::Task<void> _TgNoticeReadNotifier::markAllRead(QList<qint64> ids)
{
    QList<qint64> next = state();
    for (qint64 id : ids) {
        if (!next.contains(id))
            next.append(id);
    }
    setState(next);
    co_await persist();
}

// Replaces the stored list with every id as decimal text, the form storedReadIds reads back.
QCoro::Task<void> _TgNoticeReadNotifier::persist()
{
    QStringList texts;
    for (qint64 id : state())
        texts.append(QString::number(id));
    m_preferences->setStringList(key, texts);
    co_return;
}

// ---- entries ----------------------------------------------------------------

FutureProvider<QList<Plan>> plansProvider("plansProvider", [](Ref ref) -> QCoro::Task<QList<Plan>> {
    // This entry has no catch, so unlike the other panel entries a failed fetch is not turned into
    // an empty list.
    if (!watchSignedIn(ref))
        co_return {};
    const std::shared_ptr<PanelAdapter> adapter = ref.read(panelAdapterProvider);
    co_return co_await adapter->getPlans();
});

FutureProvider<QList<TgNotice>> tgNoticeListProvider("tgNoticeListProvider",
                                                     [](Ref ref) -> QCoro::Task<QList<TgNotice>> {
                                                         if (!watchSignedIn(ref))
                                                             co_return {};
                                                         // The adapter lookup sits inside the try as well, so
                                                         // a failure to get the adapter also yields an empty
                                                         // list.
                                                         try {
                                                             const std::shared_ptr<PanelAdapter> adapter =
                                                                 ref.read(panelAdapterProvider);
                                                             co_return co_await adapter->getTgNotices();
                                                         } catch (...) {
                                                             co_return {};
                                                         }
                                                     });

NotifierProvider<_TgNoticeReadNotifier> tgNoticeReadProvider("tgNoticeReadProvider", [](Ref ref) {
    // Unlike the notice list, this entry does not call watchSignedIn, and the notifier loads its
    // marks from the store once, when it is made.
    return std::make_shared<_TgNoticeReadNotifier>(ref.read(sharedPreferencesProvider));
});

Provider<int> unreadTgNoticeCountProvider("unreadTgNoticeCountProvider", [](Ref ref) {
    // valueOr({}) treats a loading or failed list as no notices, so the count is 0 then; with
    // notices 4, 5, 6 and read ids 5, 9 the count is 2.
    const QList<TgNotice> notices = ref.watch(tgNoticeListProvider).valueOr({});
    const QList<qint64> read = ref.watch(tgNoticeReadProvider);
    int count = 0;
    for (const TgNotice &n : notices) {
        if (!read.contains(n.id))
            ++count;
    }
    return count;
});

Provider<std::optional<TgNotice>> urgentTgNoticeProvider("urgentTgNoticeProvider", [](Ref ref) {
    const QList<TgNotice> notices = ref.watch(tgNoticeListProvider).valueOr({});
    const QList<qint64> read = ref.watch(tgNoticeReadProvider);
    // Returns the first match in the panel's order; once that notice is marked read, the next
    // urgent unread notice, if there is one, becomes the result.
    for (const TgNotice &n : notices) {
        if (n.isUrgent() && !read.contains(n.id))
            return std::optional<TgNotice>(n);
    }
    return std::optional<TgNotice>();
});

FutureProvider<std::optional<Notice>> announcementProvider("announcementProvider",
                                                           [](Ref ref) -> QCoro::Task<std::optional<Notice>> {
                                                               if (!watchSignedIn(ref))
                                                                   co_return std::nullopt;
                                                               try {
                                                                   const std::shared_ptr<PanelAdapter> adapter =
                                                                       ref.read(panelAdapterProvider);
                                                                   for (const Notice &n :
                                                                        co_await adapter->getNotices()) {
                                                                       // Only the notice whose id is exactly 1 is taken;
                                                                       // every other notice is ignored.
                                                                       if (n.id == 1)
                                                                           co_return n;
                                                                   }
                                                               } catch (...) {
                                                               }
                                                               // Reached when no notice has id 1, and also after
                                                               // any failure, which the empty catch lets fall
                                                               // through to here.
                                                               co_return std::nullopt;
                                                           });

// Held in memory only and starts false; nothing here writes it to preferences.
StateProvider<bool> announcementDismissedProvider("announcementDismissedProvider", false);

FutureProvider<std::optional<UserStat>> userStatProvider("userStatProvider",
                                                         [](Ref ref) -> QCoro::Task<std::optional<UserStat>> {
                                                             if (!watchSignedIn(ref))
                                                                 co_return std::nullopt;
                                                             try {
                                                                 const std::shared_ptr<PanelAdapter> adapter =
                                                                     ref.read(panelAdapterProvider);
                                                                 co_return co_await adapter->getUserStat();
                                                             } catch (...) {
                                                                 co_return std::nullopt;
                                                             }
                                                         });

FutureProvider<QList<CommunityLink>> communityLinksProvider("communityLinksProvider",
                                                            [](Ref ref) -> QCoro::Task<QList<CommunityLink>> {
                                                                // Not gated on sign-in: the links come from the
                                                                // guest config, so they are requested while signed
                                                                // out too.
                                                                try {
                                                                    const std::shared_ptr<PanelAdapter> adapter =
                                                                        ref.read(panelAdapterProvider);
                                                                    const GuestConfig config =
                                                                        co_await adapter->getGuestConfig();
                                                                    co_return config.community;
                                                                } catch (...) {
                                                                    co_return {};
                                                                }
                                                            });
