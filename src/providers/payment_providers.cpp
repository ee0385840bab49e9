/*
 * Builds the payment desk over the panel adapter and gives it two callbacks. One refreshes the
 * account through the auth notifier; the other invalidates plansProvider so that the plans are
 * fetched again.
 */
#include "providers/payment_providers.h"

#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "providers/content_providers.h"

namespace {

QCoro::Task<void> refreshAccount(Ref ref) { co_await ref.notifier(authNotifierProvider)->refresh(); }

} // namespace

ChangeNotifierProvider<PaymentDesk> paymentDeskProvider(
    "paymentDeskProvider",
    [](Ref ref) {
        auto desk = std::make_shared<PaymentDesk>(ref.read(panelAdapterProvider));
        desk->setAccountRefresh([ref] { return refreshAccount(ref); });
        desk->setPricesChanged([ref] {
            try {
                ref.invalidate(plansProvider);
            } catch (const std::exception &) {
                // The container is going away: nothing shows prices any more.
            }
        });
        return desk;
    },
    &PaymentDesk::changed);
