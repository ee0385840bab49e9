// A plan's `content` as the store screens read it: a JSON list of feature
// lines ({"feature": …, "support": …}) or any other text. A list read comes
// back with only non-empty lines; the card's tags come from those lines
// alone; and nothing the panel sends escapes as an exception.

#include "pages/shared/store_format.h"
#include "quiet_messages.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    dropQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString content = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto features = StoreFormat::parseFeatures(content);
    if (features) {
        for (const PlanFeature &f : *features) {
            if (f.text.isEmpty())
                std::abort();
        }
    }
    const PlanCardInfo info = StoreFormat::cardInfo(content);
    if (!features && (info.nodeTag || info.levelTag))
        std::abort();
    if (info.nodeTag && !info.nodeTag->endsWith(QStringLiteral("节点")))
        std::abort();
    return 0;
}
