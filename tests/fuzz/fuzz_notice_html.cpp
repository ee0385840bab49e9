// The panel's announcement as the dialog turns its HTML into plain text.
// Whatever the panel sends, the text comes back trimmed, never longer than
// the HTML, without runs of three line breaks, and, when no entity could
// have brought one back, without anything left that reads as a tag; and it
// is the very text the same steps give as regular expressions (the dialog
// does them by hand, so the fuzzer sees the work).

#include "quiet_messages.h"
#include "widgets/notice_dialog.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

QString reference(const QString &html)
{
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression br(QStringLiteral("<br\\s*/?>"), ci);
    static const QRegularExpression li(QStringLiteral("<li[^>]*>"), ci);
    static const QRegularExpression liEnd(QStringLiteral("</li>"), ci);
    static const QRegularExpression p(QStringLiteral("<p[^>]*>"), ci);
    static const QRegularExpression pEnd(QStringLiteral("</p>"), ci);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blankRun(QStringLiteral("\\n{3,}"));
    QString s = html;
    s.replace(br, QStringLiteral("\n"));
    s.replace(li, QStringLiteral("• "));
    s.replace(liEnd, QStringLiteral("\n"));
    s.remove(p);
    s.replace(pEnd, QStringLiteral("\n"));
    s.remove(tag);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(blankRun, QStringLiteral("\n\n"));
    return s.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    dropQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = _NoticeDialog::_stripHtml(html);
    if (text != reference(html))
        std::abort();

    if (text != text.trimmed() || text.size() > html.size() || text.contains(QLatin1String("\n\n\n")))
        std::abort();
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    if (!html.contains(QLatin1Char('&')) && tag.match(text).hasMatch())
        std::abort();
    return 0;
}
