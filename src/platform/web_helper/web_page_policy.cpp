/*
 * Applies a WebViewPolicy to URLs: only http and https URLs with a host count as web pages,
 * origins are compared with their default ports made explicit, and main-frame navigations off the
 * home origin go to the system browser.
 */
#include "platform/web_helper/web_page_policy.h"

namespace {

bool isFrameBlank(const QUrl &url)
{
    return url.scheme() == QLatin1String("about") &&
           (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

} // namespace

bool WebViewPolicy::isWebUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QString WebViewPolicy::originOf(const QUrl &url)
{
    if (!isWebUrl(url))
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

bool WebViewPolicy::onHome(const QUrl &url) const { return home.isEmpty() || (isWebUrl(url) && originOf(url) == home); }

WebNavigation WebViewPolicy::decideNavigation(const QUrl &url, bool mainFrame) const
{
    // For non-web URLs only a subframe's about:blank or about:srcdoc is allowed; anything else, in
    // any frame, is blocked.
    if (!isWebUrl(url))
        return !mainFrame && isFrameBlank(url) ? WebNavigation::allow : WebNavigation::block;
    if (!mainFrame || onHome(url))
        return WebNavigation::allow;
    return WebNavigation::openExternally;
}

WebNewWindow WebViewPolicy::decideNewWindow(const QUrl &url) const
{
    if (!isWebUrl(url))
        return WebNewWindow::ignore;
    return onHome(url) ? newWindow : WebNewWindow::openExternally;
}
