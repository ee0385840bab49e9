/*
 * Filters URLs by scheme before handing them to QDesktopServices. http and https links need a
 * host, mailto and tg links pass as they are, and every other link is refused and logged.
 */
#include "platform/gui/desktop/url_opener.h"

#include "platform/logging/log_categories.h"

#include <QDesktopServices>

bool UrlOpener::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tg");
}

bool UrlOpener::open(const QUrl &url)
{
    if (!isAllowed(url)) {
        // Only the scheme is logged, never the full link.
        qCDebug(lcUrl).noquote() << "[url] refused a link with scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}
