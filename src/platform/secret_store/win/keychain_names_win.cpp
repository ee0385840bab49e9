#include "platform/secret_store/keychain_secret_store.h"

// The credential backend names a credential by the key alone, in the one
// name space every program of the user shares.
KeychainSecretStore::EntryNames KeychainSecretStore::platformEntryNames() { return EntryNames::servicePrefixed; }
