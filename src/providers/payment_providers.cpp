#include "providers/payment_providers.h"

#include "providers/auth_notifier.h"
#include "providers/base_providers.h"

namespace {

QCoro::Task<void> refreshAccount(Ref ref) { co_await ref.notifier(authNotifierProvider)->refresh(); }

} // namespace

ChangeNotifierProvider<PaymentDesk> paymentDeskProvider(
    "paymentDeskProvider",
    [](Ref ref) {
        auto desk = std::make_shared<PaymentDesk>(ref.read(panelAdapterProvider));
        desk->setAccountRefresh([ref] { return refreshAccount(ref); });
        return desk;
    },
    &PaymentDesk::changed);
