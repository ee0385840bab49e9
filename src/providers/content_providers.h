#pragma once

#include "models/guest_config.h"
#include "models/notice.h"
#include "models/plan.h"
#include "models/tg_notice.h"
#include "models/ticket.h"
#include "state/future_provider.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/state_provider.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class PreferencesStore;

// The account's content from the panel.

// The ids of the channel notices the user has read, in the order first read;
// kept under "tg_notice_read_ids" (one decimal id per entry), read when the
// entry is made.
class _TgNoticeReadNotifier : public Notifier<QList<qint64>> {
public:
    explicit _TgNoticeReadNotifier(std::shared_ptr<PreferencesStore> preferences);
    QCoro::Task<void> markRead(qint64 id);
    QCoro::Task<void> markAllRead(QList<qint64> ids);
    bool contains(qint64 id) const { return state().contains(id); }

    static const QString key; // "tg_notice_read_ids"

private:
    QCoro::Task<void> persist();
    std::shared_ptr<PreferencesStore> m_preferences;
};

extern FutureProvider<QList<Plan>> plansProvider;
// Empty while signed out (the panel is not asked) and after any failure.
extern FutureProvider<QList<TgNotice>> tgNoticeListProvider;
extern NotifierProvider<_TgNoticeReadNotifier> tgNoticeReadProvider;
extern Provider<int> unreadTgNoticeCountProvider;
// The first urgent notice not yet read.
extern Provider<std::optional<TgNotice>> urgentTgNoticeProvider;
// The notice with id 1; none when there is none or on failure.
extern FutureProvider<std::optional<Notice>> announcementProvider;
extern StateProvider<bool> announcementDismissedProvider;
extern FutureProvider<std::optional<UserStat>> userStatProvider;
extern FutureProvider<QList<CommunityLink>> communityLinksProvider;
