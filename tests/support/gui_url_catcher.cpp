/*
 * While a UrlCatcher exists, QDesktopServices hands URLs of the listed schemes to its handle slot,
 * which appends them to urls.
 */
#include "support/gui_url_catcher.h"

#include <QDesktopServices>

namespace {
// One list serves both registering and unregistering.
const char *const kSchemes[] = {"http", "https", "mailto", "tg", "file", "ms-settings", "javascript"};
}

UrlCatcher::UrlCatcher()
{
    for (const char *scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
}

UrlCatcher::~UrlCatcher()
{
    for (const char *scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UrlCatcher::handle(const QUrl &url) { urls << url; }
