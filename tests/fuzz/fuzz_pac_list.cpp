// The proxy-domain list (downloaded from the rule-set mirrors) as the PAC
// script is built from it: its domains and, as custom rules typed by the user
// could be, its raw lines. Whatever the list holds, the script carries only
// validated host names as its entries.

#include "quiet_messages.h"
#include "services/pac_service.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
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
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QStringList> domains = PacService::parseProxyList(bytes);
    if (!domains)
        return 0;
    const QStringList typed = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    const QString script = PacService::generatePac(typed, *domains + typed);

    static const QRegularExpression entry(QStringLiteral("^  \"[a-z0-9_.-]+\":1,?$"));
    for (QStringView line : QStringView(script).split(u'\n')) {
        if (line.startsWith(u"  \"") && !entry.match(line).hasMatch())
            std::abort();
    }
    for (QChar c : script)
        if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != u'\n'))
            std::abort();
    return 0;
}
