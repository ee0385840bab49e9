#pragma once

#include "config/build_settings.h"
#include "platform/json/json.h"
#include "support/standin_http_server.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <memory>

// One account of the stand-in panel. Figures are what the panel would send.
struct StandinAccount {
    qint64 id = 0;
    QString email; // lower case
    QString password;
    QString uuid;
    QString gaToken; // the subscription token
    qint64 planId = 0;
    QString planName;
    QString classExpire; // "yyyy-MM-dd HH:mm:ss", panel local time
    QString money;       // yuan as text, as the panel sends it
    qint64 u = 0;
    qint64 d = 0;
    qint64 transferEnable = 0;
    qint64 nodeConnector = 0;
    qint64 onlineIpCount = 0;
    int enable = 1;
    Json backpack = Json::object(); // `active`, `standby`, `can_switch`, `next_switch`
    QStringList tokens;             // panel tokens handed out by login

    Json userJson(const QString &subscribeHost) const; // `info.user` of /getuserinfo
    Json loginData(const QString &token) const;        // `data` of /login
};

// A panel request after the middleware has been peeled off.
struct StandinPanelRequest {
    QByteArray method;
    QString path; // "/api/v1/login"
    QUrlQuery query;
    Json body;                         // the JSON body, null when there is none
    QString token;                     // query parameter `token`, "" when absent
    StandinAccount *account = nullptr; // the account the token belongs to
    bool viaMiddleware = false;
};

struct StandinPanelReply {
    int status = 200;
    Json body = Json::object();
    bool hang = false;
    int delayMs = 0;
    std::shared_ptr<StandinHold> hold = nullptr;

    static StandinPanelReply ok(Json body) { return {200, std::move(body)}; }
    static StandinPanelReply fail(const QString &msg, int ret = 0);
};

using StandinPanelRoute = std::function<StandinPanelReply(StandinPanelRequest &)>;

// Fixed ports for the standalone program; 0 lets the OS choose (tests).
struct StandinPorts {
    quint16 panel = 0; // middleware host and plain panel API
    quint16 mirrorA = 0;
    quint16 mirrorB = 0;
    quint16 web = 0; // the payment service's pages (plain HTTP)
};

// The service on loopback, speaking its real wire formats with the test-only
// keys of ORVEX_TEST_KEYS_DIR: two remote-configuration mirrors serving the
// sealed file (AES-256-GCM, RSA-signed canonical `data`), and the panel behind
// its middleware host (hidden path decrypted, reply encrypted), also reachable
// directly under /api/v1. Panel endpoints live in a route table that tests
// (and later endpoint sets) extend or replace; accounts are shared data.
//
// Faults are switched at run time and apply to the next request.
class StandinService : public QObject {
    Q_OBJECT
public:
    enum class MirrorFault { None, Down, Slow, Hang, Http500, Corrupt, Short, WrongSignature, NoSignature };
    enum class PanelFault { None, RefuseLogin, RetMinusOne, Http500, Hang };
    // How the middleware wraps its replies.
    enum class EnvelopeFault {
        None,
        Plain,        // not marked, not encrypted (a host that is no middleware)
        MarkedPlain,  // marked, but the body has no `_`
        BadBase64,    // `_` is not Base64
        PartialBlock, // ciphertext not a whole number of blocks
        NotJson,      // decrypts to text that is no JSON
        NoReplyIv,    // no X-Response-Token: the request's IV applies
        WrongKey,     // encrypted with another key
    };

    static const QString demoEmail;    // "demo@orvex.test"
    static const QString demoPassword; // "orvex-demo-2026"

    // `settings` gives the middleware key (and the service's salt); the
    // configuration keys always come from ORVEX_TEST_KEYS_DIR.
    explicit StandinService(BuildSettings settings, QObject *parent = nullptr);
    ~StandinService() override;

    // Roles given the same (non-zero) port share that port's server, as one
    // host serving several roles would: a mirror on the panel's port (or on
    // the other mirror's) answers its path there, the panel the rest.
    bool start(StandinPorts ports = {});
    // Another role on the panel's port (the subscription, when the settings
    // put it there): `handler` answers the requests `mine` claims.
    void sharePanelPort(std::function<bool(const StandinRequest &)> mine, StandinHandler handler);
    quint16 panelPort() const;
    quint16 mirrorPort(int index) const;

    // The client's settings for this instance: domains and mirrors pointing
    // here, the test keys, and the test CA as extra CA.
    BuildSettings clientSettings() const;
    QString middlewareDomain() const; // "localhost:<port>"
    QString apiDomain() const;        // "127.0.0.1:<port>"
    QString panelBaseUrl() const;     // "https://localhost:<port>"
    // An installer download of the panel host ("https://localhost:<port>/download/<file>").
    QString downloadUrl(const QString &file) const;

    // --- remote configuration ---
    // `dataText` is served as the document's `data`; the signature covers
    // `signedText` (default: dataText, which must then be canonical).
    void setConfigData(const QByteArray &dataText, const QByteArray &signedText = {});
    QByteArray defaultConfigData() const; // canonical, points at this instance
    // The update offer of the default configuration (1.0.0, not forced, at
    // first), served from now on; the installer is /download/orvex-setup.exe
    // for "windows" and "linux" alike (see StandinDownloads).
    void setAppUpdate(const QString &latestVersion, bool forced, const QString &message);
    static QString configSalt();   // the `encrypt_salt` value it hands out (version 1)
    QByteArray configFile() const; // the sealed file as served now
    static QByteArray sealConfigFile(const QByteArray &dataText, const QByteArray &signedText, const QByteArray &key32,
                                     const QByteArray &signKeyPem);
    static QByteArray testConfigKey();    // from config_key.hex
    static QByteArray testSignKeyPem();   // config_sign.key
    static QByteArray testVerifyKeyPem(); // config_sign_pub.pem
    void setMirrorFault(int index, MirrorFault fault);
    void setMirrorDelay(int ms) { m_mirrorDelayMs = ms; }
    int mirrorRequests(int index) const;

    // --- panel ---
    void setPanelFault(PanelFault fault) { m_panelFault = fault; }
    void setEnvelopeFault(EnvelopeFault fault) { m_envelopeFault = fault; }
    // Replaces (or adds) the handler of one panel path; method "" = any.
    void route(const QByteArray &method, const QString &path, StandinPanelRoute handler);
    // Back to the built-in endpoints (undoes route() replacements and holds).
    void resetRoutes();
    // From now on the replies to `path` ("/api/v1/...", any method) wait
    // until the returned hold is opened; the request itself is handled when
    // it arrives. A later hold of the same path replaces this one.
    std::shared_ptr<StandinHold> hold(const QString &path);

    // --- pages in a browser (the payment service's cashier) ---
    // Served over plain HTTP on loopback: a web engine trusts none of the
    // tests' certificates. A handler answers every path under `prefix`.
    void webRoute(const QString &prefix, StandinHandler handler);
    // The JSON body of the last panel request to `path` ("/api/v1/...").
    Json lastBody(const QString &path) const { return m_lastBodies.value(path); }
    QString webBaseUrl() const; // "http://127.0.0.1:<port>"
    quint16 webPort() const;

    QList<StandinAccount> &accounts() { return m_accounts; }
    StandinAccount *account(const QString &email);
    StandinAccount *accountForToken(const QString &token);
    // Every token handed out stops working (a session the panel forgot).
    void revokeTokens();

    // "METHOD /api/v1/path" per panel request, in order (never the query).
    QStringList panelLog() const { return m_panelLog; }
    // The raw requests the middleware host received.
    QList<StandinRequest> middlewareRequests() const { return m_middlewareRequests; }
    // The hidden paths it decrypted ("/getuserinfo?token=...").
    QStringList hiddenPaths() const { return m_hiddenPaths; }
    void clearLogs();

    // Middleware envelope, as the middleware host does it.
    QByteArray middlewareKey() const { return m_settings.middlewareKey.toUtf8(); }
    static QString decryptHiddenPath(const QString &token, const QByteArray &key16, const QByteArray &iv);
    static QByteArray encryptReplyBody(const Json &reply, const QByteArray &key16, const QByteArray &iv);

private:
    StandinReply handleMirror(int index, const StandinRequest &request);
    StandinReply handlePanelHost(const StandinRequest &request);
    StandinReply wrapReply(const StandinPanelReply &reply, const QByteArray &requestIv);
    StandinPanelReply dispatch(StandinPanelRequest &request);
    // One installer per endpoint set; resetRoutes() runs them all again.
    void installAccountRoutes();
    void seedAccounts();

    BuildSettings m_settings;
    std::unique_ptr<StandinHttpServer> m_panel;
    std::unique_ptr<StandinHttpServer> m_mirrors[2];
    // Where a mirror without a server of its own is answered: -1 the panel's
    // server, 0 mirror A's; 2: it has its own.
    int m_mirrorHost[2] = {2, 2};
    QList<std::pair<std::function<bool(const StandinRequest &)>, StandinHandler>> m_panelGuests;
    struct AppUpdate {
        QString latestVersion = QStringLiteral("1.0.0");
        bool forced = false;
        QString message = QStringLiteral("已是最新版本");
    } m_appUpdate;
    std::unique_ptr<StandinHttpServer> m_web;
    QMap<QString, StandinHandler> m_webRoutes;
    QMap<QString, Json> m_lastBodies;
    QMap<QString, std::shared_ptr<StandinHold>> m_holds;
    QByteArray m_configData;
    QByteArray m_configSigned;
    MirrorFault m_mirrorFaults[2] = {MirrorFault::None, MirrorFault::None};
    int m_mirrorDelayMs = 1500;
    int m_mirrorRequests[2] = {0, 0};
    PanelFault m_panelFault = PanelFault::None;
    EnvelopeFault m_envelopeFault = EnvelopeFault::None;
    QMap<QPair<QByteArray, QString>, StandinPanelRoute> m_routes;
    QList<StandinAccount> m_accounts;
    QStringList m_panelLog;
    QList<StandinRequest> m_middlewareRequests;
    QStringList m_hiddenPaths;
    qint64 m_nextId = 1000;
};
