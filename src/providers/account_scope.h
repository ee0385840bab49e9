#pragma once

#include "providers/auth_notifier.h"
#include "state/ref.h"

// Entries that hold one account's data watch the login flag: signing out
// turns them into their empty value at once and signing in (also as another
// user) loads them again, so nothing of the previous account is left behind.
// The flag is the `loggedIn` of the login state's current value (false while
// it has none); reloads that keep the user signed in change nothing.
inline bool watchSignedIn(Ref ref)
{
    return ref.watch(authNotifierProvider,
                     [](const AsyncValue<AuthState> &a) { return a.hasValue() && a.value().loggedIn; });
}
