#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Opens a link from the panel (community links, the panel's sign-in page,
// chat pages leaving the chat host) in the system's browser. Only web,
// e-mail and Telegram links are handed on; any other is refused and the
// user is told so in a short notification.
class LinkOpener {
public:
    static const QString refusedText; // "无法打开该链接：仅支持网页、邮箱和 Telegram 链接"

    // False when the link was refused or the system could not open it.
    static bool open(QWidget *from, const QUrl &url);
};
