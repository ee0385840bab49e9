#pragma once

#include <QUrl>

// Hands a URL to the system's default application (the browser for web
// links). Links come from the panel, so only web, e-mail and Telegram links
// are passed on: a file: or custom-scheme URL could start a program.
class UrlOpener {
public:
    static bool isAllowed(const QUrl &url);
    // False when the URL is refused or the system could not open it.
    static bool open(const QUrl &url);
};
