#pragma once

#include "support/standin_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The customer-chat service as the demo plays it, on the public stand-in
// server under the chat host's path:
//   <chat>chat/embed/?website_id=…, <chat>embed/…  the embed page; its
//       `window.$crisp` appears a moment after the page (as the real script
//       loads late) and records every push it gets
//   <chat>elsewhere/   a page reached through the embed page's link; asked
//       for under another host name ("localhost" instead of "127.0.0.1") it
//       is another host to the client, and it records pushes the same way
//   POST <chat>record  what a page's push sends here: {"origin", "command"}
//   GET  <chat>record  every record so far as a JSON array, oldest first
// The records are kept for the life of the program.
class StandinChat {
public:
    explicit StandinChat(QString chatPath); // ending in "/"

    std::optional<StandinReply> route(const StandinRequest &request);

    struct Record {
        QString origin;
        QByteArray commandJson;
    };
    const QList<Record> &records() const { return m_records; }

    static QByteArray embedPage(const QString &otherHostUrl, const QString &chatPath);
    static QByteArray elsewherePage(const QString &chatPath);

private:
    QString m_path;
    QList<Record> m_records;
};
