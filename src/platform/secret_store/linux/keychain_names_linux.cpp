#include "platform/secret_store/keychain_secret_store.h"

// The Secret Service keeps every service's entries apart by itself.
KeychainSecretStore::EntryNames KeychainSecretStore::platformEntryNames() { return EntryNames::key; }
