#pragma once

#include "platform/web_helper/web_helper_protocol.h"

#include <QHash>
#include <QObject>
#include <QString>

class HelperPage;
class QLocalSocket;

// The helper's side of its connection to the client: makes, places, loads
// and closes the pages the client asks for and reports what they do. The
// helper ends when the client closes its last page or the connection goes.
class HelperSession : public QObject {
    Q_OBJECT
public:
    HelperSession(QString serverName, QString token, QObject *parent = nullptr);

    // Connects to the client; the hello goes out once connected.
    void start();

private:
    void onReadyRead();
    void handle(const WebHelperProtocol::Message &message);
    void send(WebHelperProtocol::Type type, int page, const QJsonObject &fields = {});
    void openPage(int id, const WebHelperProtocol::Message &message);
    void closePage(int id);
    void end(const QString &why);

    QString m_serverName;
    QString m_token;
    QLocalSocket *m_socket;
    WebHelperProtocol::Reader m_reader;
    QHash<int, HelperPage *> m_pages;
    bool m_hadPage = false;
};
