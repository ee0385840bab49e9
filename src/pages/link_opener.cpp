/*
 * Opens a URL through UrlOpener and, when the URL is not an allowed kind and a widget is given,
 * shows the refusal text as an error snackbar.
 */
#include "pages/link_opener.h"

#include "platform/gui/desktop/url_opener.h"
#include "widgets/snackbar.h"

const QString LinkOpener::refusedText = QStringLiteral("无法打开该链接：仅支持网页、邮箱和 Telegram 链接");

bool LinkOpener::open(QWidget *from, const QUrl &url)
{
    const bool allowed = UrlOpener::isAllowed(url);
    const bool opened = UrlOpener::open(url); // refuses (and logs) what is not allowed
    if (!allowed && from)
        Snackbar::show(from, refusedText, SnackKind::error);
    return opened;
}
