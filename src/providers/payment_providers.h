#pragma once

#include "services/payment_desk.h"
#include "state/change_notifier_provider.h"

// The account's payment desk, one for the whole run: every paying screen
// asks it, and it is cleared at each sign-out with the rest of the login.
extern ChangeNotifierProvider<PaymentDesk> paymentDeskProvider;
