#pragma once

#include "config/build_settings.h"
#include "support/standin_http_server.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StandinService;

// The service's subscription server and the public connectivity check, on
// loopback. The subscription server (HTTPS, test certificate) answers
// GET /sumapi/<subscription token>/bluebird with the account's Clash text
// encrypted under the key derived from the salt and the account's e-mail
// (Base64 of IV + AES-128-CBC), marked "X-Orvex-Encrypt: aes-128-cbc". The
// check (plain HTTP) answers 204 to every path.
//
// Faults are switched at run time and apply to the next request.
class StandinSubscriptionServer : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        None,
        Plaintext,   // the Clash text as it is, without the header
        WrongHeader, // encrypted, but the header says "AES-128-CBC"
        CorruptBody, // the header is right, the body is no Base64
        ShortBody,   // Base64 of 16 bytes: an IV and no ciphertext
        WrongKey,    // encrypted with another salt
        Hang,        // never answers
        Http500,     // status 500
        Down,        // drops the connection without a reply
    };
    enum class CheckFault { None, Down, Hang, Status500 };

    // Accounts (token -> e-mail) come from `service`; the salt is the one the
    // service hands out in its remote configuration unless set otherwise.
    explicit StandinSubscriptionServer(StandinService &service, QObject *parent = nullptr);
    ~StandinSubscriptionServer() override;

    bool start(quint16 subscriptionPort = 0, quint16 checkPort = 0);
    quint16 port() const;
    QString domain() const;   // "localhost:<port>"
    QString checkUrl() const; // "http://127.0.0.1:<port>/generate_204"
    // `base` with the subscription domain and the check URL of this instance.
    BuildSettings clientSettings(BuildSettings base) const;

    void setSalt(const QString &salt) { m_salt = salt; }
    const QString &salt() const { return m_salt; }
    void setFault(Fault fault) { m_fault = fault; }
    // The next `count` requests answer 500 whatever the fault (then the fault applies).
    void failNext(int count) { m_failNext = count; }
    // Subscription replies go out this much later (0: at once).
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }
    void setCheckFault(CheckFault fault) { m_checkFault = fault; }
    // Further routes on the check server (the demo's public addresses share
    // its port); a route that answers nothing leaves the request to the check.
    using CheckRoutes = std::function<std::optional<StandinReply>(const StandinRequest &)>;
    void setCheckRoutes(CheckRoutes routes) { m_checkRoutes = std::move(routes); }
    // The Clash text served for a subscription token (replaces the built-in one).
    void setSubscription(const QString &token, const QByteArray &clashText);
    void resetSubscriptions();

    int requestCount() const { return m_requests; }
    int checkRequestCount() const { return m_checkRequests; }
    // User-Agent and Accept-Encoding of the last subscription request.
    QByteArray lastUserAgent() const { return m_lastUserAgent; }
    QByteArray lastAcceptEncoding() const { return m_lastAcceptEncoding; }
    void clearCounts();

    // The demo account's subscription (tests/data/subscription/demo.yaml).
    static QByteArray demoSubscription();
    // A Clash text of `count` Shadowsocks nodes on 127.0.0.1, their ports
    // taken from `ports` in turn ("节点 001" at ports[0], ...): a long list
    // whose every node answers a TCP connect when the ports are listened on.
    static QByteArray loopbackSubscription(int count, const QList<quint16> &ports);
    // The reply body for `plain`: Base64 of IV + AES-128-CBC with PKCS #7
    // padding, the key being HMAC-SHA-256(salt, lower-cased e-mail)[0..16).
    static QByteArray encryptFor(const QByteArray &plain, const QString &email, const QString &salt,
                                 QByteArray iv = {});

private:
    StandinReply handle(const StandinRequest &request);
    StandinReply answer(const StandinRequest &request);
    StandinReply handleCheck(const StandinRequest &request);

    StandinService &m_service;
    std::unique_ptr<StandinHttpServer> m_server;
    quint16 m_sharedPort = 0; // the panel's, when the subscription is answered there
    std::unique_ptr<StandinHttpServer> m_check;
    QString m_salt;
    Fault m_fault = Fault::None;
    CheckFault m_checkFault = CheckFault::None;
    CheckRoutes m_checkRoutes;
    int m_failNext = 0;
    int m_replyDelayMs = 0;
    QMap<QString, QByteArray> m_subscriptions;
    int m_requests = 0;
    int m_checkRequests = 0;
    QByteArray m_lastUserAgent;
    QByteArray m_lastAcceptEncoding;
};
