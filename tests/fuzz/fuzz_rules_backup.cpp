// A rules backup file the user picks for import. It is imported whole or
// refused whole with a reason; nothing else escapes, and whatever is read
// writes back to a file that reads as the same rules and routes.

#include "quiet_messages.h"
#include "services/rules_backup.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    dropQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    RulesBackup backup;
    try {
        backup = RulesBackup::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const RulesBackupError &e) {
        if (e.description().isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    RulesBackup again;
    try {
        again = RulesBackup::decode(RulesBackup::encode(backup, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
    } catch (const RulesBackupError &) {
        std::abort(); // an export of what was imported must import
    }
    if (again.directRules != backup.directRules || again.proxyRules != backup.proxyRules ||
        again.appRoutes != backup.appRoutes)
        std::abort();
    return 0;
}
