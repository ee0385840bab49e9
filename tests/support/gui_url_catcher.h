#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the system's browser while it lives: every URL handed to
// the desktop (web, e-mail, Telegram, and the schemes the client must never
// let out) is recorded instead of opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void handle(const QUrl &url);
};
