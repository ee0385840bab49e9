// The panel's announcement as the dialog turns its HTML into plain text.
// Whatever the panel sends, the text comes back trimmed, never longer than
// the HTML, without runs of three line breaks, and, when no entity could
// have brought one back, without anything left that reads as a tag.

#include "quiet_messages.h"
#include "widgets/notice_dialog.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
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
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = _NoticeDialog::_stripHtml(html);

    if (text != text.trimmed() || text.size() > html.size() || text.contains(QLatin1String("\n\n\n")))
        std::abort();
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    if (!html.contains(QLatin1Char('&')) && tag.match(text).hasMatch())
        std::abort();
    return 0;
}
