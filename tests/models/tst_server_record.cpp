/*
 * Converts hand-written JSON with Server::fromJson and compares the resulting fields one by one.
 * The flat map is converted both directly and after a dump and parse, and the same checks run on
 * both records. A data table of one-key objects fixes the default each reader falls back to when a
 * value has an unexpected type. The last test checks which nested object each transport and
 * reality field is taken from.
 */
#include <QtTest>

#include "models/server.h"
#include "support/json_compare.h"

// Server.fromJson reads the internal Clash-import map, the same map read back
// from the cache, and the panel's nested node form; it must never throw on a
// decoded map and must keep the map it was built from.
class TestServerRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test-only locations, so building records here never
    // touches the user's real directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void panelNodeForm()
    {
        // Several panel quirks in one object: the id is text, the type is upper case, tls is the
        // number 1, and the SNI, reality key, path and Host header sit in nested objects.
        const Json node = Json::parse(R"({
            "id": "7", "type": "VLESS", "tls": 1,
            "tls_settings": {"server_name": "A", "public_key": "K"},
            "network_settings": {"path": "P", "headers": {"Host": "H"}}
        })");
        const Server s = Server::fromJson(node);
        QCOMPARE(s.id, 7);
        // The type is lower-cased and tls 1 becomes the text tls. Fields the panel form lacks keep
        // their defaults: rate 1.0, an empty name and port 0.
        QCOMPARE(s.type, QStringLiteral("vless"));
        QCOMPARE(s.tls, std::optional<QString>(QStringLiteral("tls")));
        QCOMPARE(s.sni, std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(s.realityPublicKey, std::optional<QString>(QStringLiteral("K")));
        QCOMPARE(s.path, std::optional<QString>(QStringLiteral("P")));
        QCOMPARE(s.host2, std::optional<QString>(QStringLiteral("H")));
        QCOMPARE(s.rate, QStringLiteral("1.0"));
        QCOMPARE(s.name, QString());
        QCOMPARE(s.port, 0);
        // A public key alone does not make the record reality: isReality stays false here, while
        // in the flat map, where tls is reality, it is true.
        QVERIFY(!s.isReality());
        QCOMPARE(s.raw(), node);
    }

    void cachedMapGivesSameFields()
    {
        // The flat keys mirror the field names, except host2 for the transport Host and
        // reality_pbk and reality_short_id for the reality values.
        const Json internal = Json::parse(R"({
            "id": 3, "name": "HK 01", "host": "hk.example.com", "port": 443, "rate": "1.5", "tags": ["hk"],
            "type": "vless", "uuid": "u-1", "network": "ws", "path": "/ws", "host2": "cdn.example.com",
            "tls": "reality", "sni": "www.example.com", "fingerprint": "firefox", "reality_pbk": "pbk",
            "reality_short_id": "ab", "flow": "xtls-rprx-vision"
        })");
        const Server first = Server::fromJson(internal);
        // dump() followed by parse reproduces the map as it is read back from the cache.
        const Server again = Server::fromJson(Json::parse(internal.dump()));
        for (const Server *s : {&first, &again}) {
            QCOMPARE(s->id, 3);
            QCOMPARE(s->name, QStringLiteral("HK 01"));
            QCOMPARE(s->port, 443);
            QCOMPARE(s->rate, QStringLiteral("1.5"));
            QCOMPARE(s->uuid, std::optional<QString>(QStringLiteral("u-1")));
            QCOMPARE(s->network, std::optional<QString>(QStringLiteral("ws")));
            QCOMPARE(s->path, std::optional<QString>(QStringLiteral("/ws")));
            QCOMPARE(s->host2, std::optional<QString>(QStringLiteral("cdn.example.com")));
            QCOMPARE(s->sni, std::optional<QString>(QStringLiteral("www.example.com")));
            QCOMPARE(s->fingerprint, std::optional<QString>(QStringLiteral("firefox")));
            QCOMPARE(s->realityPublicKey, std::optional<QString>(QStringLiteral("pbk")));
            QCOMPARE(s->realityShortId, std::optional<QString>(QStringLiteral("ab")));
            QCOMPARE(s->flow, std::optional<QString>(QStringLiteral("xtls-rprx-vision")));
            QVERIFY(s->isReality());
        }
    }

    void readers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("tls"); // "<none>" for none
        QTest::addColumn<qint64>("id");
        // An empty object gives every default: port 0, rate 1.0, no tls and id 0.
        QTest::newRow("no port") << QByteArray(R"({})") << 0 << "1.0"
                                 << "<none>" << qint64(0);
        QTest::newRow("numeric rate") << QByteArray(R"({"rate": 1.5})") << 0 << "1.5"
                                      << "<none>" << qint64(0);
        // A port written as digit text is converted, while non-numeric text and the real number
        // 443.0 both leave port at 0.
        QTest::newRow("port as text") << QByteArray(R"({"port": "8080"})") << 8080 << "1.0"
                                      << "<none>" << qint64(0);
        QTest::newRow("port not a number") << QByteArray(R"({"port": "x"})") << 0 << "1.0"
                                           << "<none>" << qint64(0);
        QTest::newRow("port real") << QByteArray(R"({"port": 443.0})") << 0 << "1.0"
                                   << "<none>" << qint64(0);
        // tls 0 maps to the text none, whereas an empty string or a boolean leaves tls unset.
        QTest::newRow("tls zero") << QByteArray(R"({"tls": 0})") << 0 << "1.0"
                                  << "none" << qint64(0);
        QTest::newRow("tls empty text") << QByteArray(R"({"tls": ""})") << 0 << "1.0"
                                        << "<none>" << qint64(0);
        QTest::newRow("tls boolean") << QByteArray(R"({"tls": true})") << 0 << "1.0"
                                     << "<none>" << qint64(0);
        QTest::newRow("id text") << QByteArray(R"({"id": "12"})") << 0 << "1.0"
                                 << "<none>" << qint64(12);
        // A top-level array is not an object, yet conversion still succeeds and yields all
        // defaults.
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << 0 << "1.0"
                                       << "<none>" << qint64(0);
    }
    void readers()
    {
        QFETCH(QByteArray, json);
        const Server s = Server::fromJson(Json::parse(json.toStdString()));
        QTEST(s.port, "port");
        QTEST(s.rate, "rate");
        QTEST(s.tls.value_or(QStringLiteral("<none>")), "tls");
        QTEST(s.id, "id");
    }

    void transportSources()
    {
        // ws_settings is read when network_settings is absent; service_name
        // stands in for a missing path (gRPC).
        const Server ws = Server::fromJson(Json::parse(R"({"ws_settings": {"path": "/a"}, "path": "/b"})"));
        // ws_settings supplies the path here even though a top-level path is also present.
        QCOMPARE(ws.path, std::optional<QString>(QStringLiteral("/a")));
        const Server grpc = Server::fromJson(Json::parse(R"({"network_settings": {"service_name": "svc"}})"));
        QCOMPARE(grpc.path, std::optional<QString>(QStringLiteral("svc")));
        const Server reality =
            Server::fromJson(Json::parse(R"({"reality_config": {"public_key": "R", "short_id": "s"}})"));
        QCOMPARE(reality.realityPublicKey, std::optional<QString>(QStringLiteral("R")));
        QCOMPARE(reality.realityShortId, std::optional<QString>(QStringLiteral("s")));
    }
};

QTEST_GUILESS_MAIN(TestServerRecord)
#include "tst_server_record.moc"
