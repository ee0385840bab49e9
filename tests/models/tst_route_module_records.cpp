/*
 * Checks how app routes, app presets, module rules and modules are read from JSON, written back
 * and turned into routing rules. It also checks the RuleText checks that decide which domain,
 * address and range texts are accepted. Table-driven checks pair a _data slot of named rows with a
 * slot that fetches the columns and asserts once per row. Reads that meet a missing required field
 * or a field of the wrong kind throw JsonError, and each refusal table expects exactly that. Rule
 * conversion instead returns an empty optional for input it cannot express.
 */
#include <QtTest>

#include "models/app_route.h"
#include "models/sg_module.h"

Q_DECLARE_METATYPE(std::optional<Json>)

class TestRouteModuleRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode keeps QStandardPaths away from the real user's locations for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // With only id and name given, the icon letter is the first letter of the name ("Telegram"
    // gives "T"). The colour takes a fixed default, the action is proxy, the route is enabled, and
    // no server or package is set.
    void routeDefaults()
    {
        const AppRoute r = AppRoute::fromJson(Json::parse(R"({"id": "tg", "name": "Telegram"})"));
        QCOMPARE(r.iconLetter, QStringLiteral("T"));
        QCOMPARE(r.iconColor, 0xff6366f1u);
        QVERIFY(r.domains.isEmpty());
        QCOMPARE(r.action, QStringLiteral("proxy"));
        QVERIFY(r.enabled);
        QVERIFY(!r.serverId && !r.serverName && !r.packageName);
    }

    void routeRoundTrip()
    {
        AppRoute r = AppRoute::fromJson(Json::parse(R"({"id": "a", "name": "alpha", "domains": ["a.com"]})"));
        const Json j = r.toJson();
        // The written form keeps a fixed key order and writes absent server and package fields as
        // null instead of leaving them out. iconColor appears as the unsigned decimal 4284704497,
        // which is the same default 0xff6366f1.
        QCOMPARE(
            QString::fromStdString(j.dump()),
            QStringLiteral(
                R"({"id":"a","name":"alpha","iconLetter":"A","iconColor":4284704497,"domains":["a.com"],"action":"proxy","enabled":true,"serverId":null,"serverName":null,"packageName":null})"));
        QCOMPARE(AppRoute::fromJson(j), r);
    }

    void routeCopyWith()
    {
        AppRoute r = AppRoute::fromJson(
            Json::parse(R"({"id": "a", "name": "alpha", "serverId": 5, "serverName": "HK", "packageName": "p"})"));
        // The arguments run serverId, serverName, action, domains, enabled. Passing nullopt for
        // the two server fields clears them, while nullopt for the action keeps the old action,
        // and packageName is carried over untouched.
        const AppRoute c = r.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
        QVERIFY(!c.enabled);
        QVERIFY(!c.serverId && !c.serverName);
        QCOMPARE(c.packageName, std::optional<QString>(QStringLiteral("p")));
        QCOMPARE(c.action, r.action);
        // Leaving enabled out keeps the route enabled, as the final check shows.
        const AppRoute d =
            r.copyWith(9, QStringLiteral("JP"), QStringLiteral("direct"), QStringList{QStringLiteral("x.com")});
        QCOMPARE(d.serverId, std::optional<qint64>(9));
        QCOMPARE(d.action, QStringLiteral("direct"));
        QCOMPARE(d.domains, QStringList{QStringLiteral("x.com")});
        QVERIFY(d.enabled);
    }

    // Each row must make fromJson throw. The empty-name row fails because no icon letter is given
    // and none can be taken from an empty name.
    void routeRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no id") << QByteArray(R"({"name": "x"})");
        QTest::newRow("id number") << QByteArray(R"({"id": 1, "name": "x"})");
        QTest::newRow("empty name without letter") << QByteArray(R"({"id": "a", "name": ""})");
        QTest::newRow("colour text") << QByteArray(R"({"id": "a", "name": "x", "iconColor": "red"})");
        QTest::newRow("enabled text") << QByteArray(R"({"id": "a", "name": "x", "enabled": "yes"})");
        QTest::newRow("domain number") << QByteArray(R"({"id": "a", "name": "x", "domains": [1]})");
        QTest::newRow("serverId text") << QByteArray(R"({"id": "a", "name": "x", "serverId": "5"})");
    }
    void routeRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonError, AppRoute::fromJson(Json::parse(json.toStdString())));
    }

    // Aggregate order is id, name, icon letter, colour, domains, package name. toRoute adds the
    // proxy action, turns the route on, sets no server, and keeps the preset's package name.
    void presetToRoute()
    {
        const AppPreset p{QStringLiteral("yt"), QStringLiteral("YouTube"),       QStringLiteral("Y"),
                          0xffff0000u,          {QStringLiteral("youtube.com")}, QStringLiteral("com.google.youtube")};
        const AppRoute r = p.toRoute();
        QCOMPARE(r.id, QStringLiteral("yt"));
        QCOMPARE(r.name, QStringLiteral("YouTube"));
        QCOMPARE(r.iconLetter, QStringLiteral("Y"));
        QCOMPARE(r.iconColor, 0xffff0000u);
        QCOMPARE(r.domains, QStringList{QStringLiteral("youtube.com")});
        QCOMPARE(r.action, QStringLiteral("proxy"));
        QVERIFY(r.enabled && !r.serverId && !r.serverName);
        QCOMPARE(r.packageName, p.packageName);
    }

    // Rule types and actions match regardless of case. Domain values are lower-cased, lose a
    // leading dot, and are converted to their ASCII form (bücher.de gives xn--bcher-kva.de).
    // DIRECT and PROXY become an outbound, while REJECT and reject-tinygif both become a plain
    // reject action. A drop variant adds method drop.
    void moduleRuleToSingbox_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected"); // compact JSON, or "" for none
        // Suffix values carry no leading dot so the domain itself matches too.
        QTest::newRow("suffix lower-case tinygif") << "domain-suffix"
                                                   << "example.com"
                                                   << "reject-tinygif"
                                                   << R"({"domain_suffix":["example.com"],"action":"reject"})";
        QTest::newRow("suffix given with dot") << "DOMAIN-SUFFIX"
                                               << ".Example.COM"
                                               << "DIRECT"
                                               << R"({"domain_suffix":["example.com"],"outbound":"direct"})";
        QTest::newRow("domain") << "DOMAIN"
                                << "a.example.com"
                                << "PROXY"
                                << R"({"domain":["a.example.com"],"outbound":"proxy"})";
        QTest::newRow("keyword") << "DOMAIN-KEYWORD"
                                 << "google"
                                 << "proxy"
                                 << R"({"domain_keyword":["google"],"outbound":"proxy"})";
        QTest::newRow("cidr6 drop") << "IP-CIDR6"
                                    << "2001:db8::/32"
                                    << "REJECT-DROP"
                                    << R"({"ip_cidr":["2001:db8::/32"],"action":"reject","method":"drop"})";
        QTest::newRow("keyword drop lower-case")
            << "domain-keyword"
            << "tracker"
            << "reject-drop"
            << R"({"domain_keyword":["tracker"],"action":"reject","method":"drop"})";
        QTest::newRow("plain reject") << "DOMAIN"
                                      << "ads.example"
                                      << "REJECT"
                                      << R"({"domain":["ads.example"],"action":"reject"})";
        QTest::newRow("international name") << "DOMAIN-SUFFIX"
                                            << "bücher.de"
                                            << "PROXY"
                                            << R"({"domain_suffix":["xn--bcher-kva.de"],"outbound":"proxy"})";
        // No rule comes out for the MATCH action, the GEOIP type, a prefix length beyond 32, a
        // quote inside the value, or a value that is only blanks.
        QTest::newRow("match action") << "DOMAIN"
                                      << "a.com"
                                      << "MATCH"
                                      << "";
        QTest::newRow("geoip type") << "GEOIP"
                                    << "CN"
                                    << "DIRECT"
                                    << "";
        QTest::newRow("bad cidr") << "IP-CIDR"
                                  << "10.0.0.0/33"
                                  << "DIRECT"
                                  << "";
        QTest::newRow("quote in domain") << "DOMAIN-SUFFIX"
                                         << "a.com\",\"x"
                                         << "PROXY"
                                         << "";
        QTest::newRow("empty keyword") << "DOMAIN-KEYWORD"
                                       << "  "
                                       << "PROXY"
                                       << "";
    }
    void moduleRuleToSingbox()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        // toSingboxRule returns an optional; an empty expected column means the optional must be
        // empty.
        const auto rule = ModuleRule{type, value, action}.toSingboxRule();
        if (expected.isEmpty())
            QVERIFY(!rule);
        else
            QCOMPARE(QString::fromStdString(rule.value().dump()), expected);
    }

    // Each text gets three answers: its normalised domain (trimmed, lower-cased, outer dots
    // removed, ASCII form), whether it is an address range with a prefix, and whether a custom
    // rule may hold it. A bare IPv6 address passes as a custom rule though it is neither a domain
    // nor a range. A bare IPv4 address passes the domain check as itself.
    void ruleTextChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("domain"); // "" when refused
        QTest::addColumn<bool>("range");
        // custom: what the rule inputs and the backup import accept.
        QTest::addColumn<bool>("custom");
        QTest::newRow("plain") << " Google.COM "
                               << "google.com" << false << true;
        QTest::newRow("suffix dot") << ".cn"
                                    << "cn" << false << true;
        QTest::newRow("trailing dot") << "a.com."
                                      << "a.com" << false << true;
        QTest::newRow("space inside") << "a b.com"
                                      << "" << false << false;
        QTest::newRow("wildcard") << "*.a.com"
                                  << "" << false << false;
        QTest::newRow("empty label") << "a..com"
                                     << "" << false << false;
        QTest::newRow("script") << "a.com\";alert(1);//"
                                << "" << false << false;
        // A 64-character label exceeds what this check allows for one label, so the whole text is
        // refused.
        QTest::newRow("long label") << QString(64, u'a') + ".com"
                                    << "" << false << false;
        QTest::newRow("v4 range") << "10.0.0.0/8"
                                  << "" << true << true;
        QTest::newRow("v4 leading zero") << "010.0.0.0/8"
                                         << "" << false << false;
        QTest::newRow("v4 bits 33") << "10.0.0.0/33"
                                    << "" << false << false;
        QTest::newRow("v6 range") << "fd00::/8"
                                  << "" << true << true;
        QTest::newRow("v6 zone") << "fe80::1%eth0/64"
                                 << "" << false << false;
        QTest::newRow("bare address") << "1.2.3.4"
                                      << "1.2.3.4" << false << true;
        QTest::newRow("two slashes") << "1.2.3.0/24/1"
                                     << "" << false << false;
        QTest::newRow("international name") << "例子.测试"
                                            << "xn--fsqu00a.xn--0zwm56d" << false << true;
        QTest::newRow("url") << "https://a.com/x"
                             << "" << false << false;
        QTest::newRow("keyword form") << "KEYWORD:goog"
                                      << "" << false << false;
        QTest::newRow("bare v6 address") << "2001:db8::1"
                                         << "" << false << true;
        QTest::newRow("v6 address with zone") << "fe80::1%eth0"
                                              << "" << false << false;
    }
    // A bare address is the range of that one address; anything else is none.
    void hostRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("range"); // "" for none
        // hostRange trims the text and appends /32 for IPv4 or /128 for IPv6. It lower-cases hex
        // digits and keeps the dotted tail of a v4-mapped address.
        QTest::newRow("v4") << " 1.2.3.4 "
                            << "1.2.3.4/32";
        QTest::newRow("v6 upper case") << "2001:DB8::1"
                                       << "2001:db8::1/128";
        QTest::newRow("v4 mapped v6") << "::ffff:1.2.3.4"
                                      << "::ffff:1.2.3.4/128";
        // Leading zeros, too few parts, an existing prefix, a zone or a domain all give no range.
        QTest::newRow("v4 leading zero") << "01.2.3.4"
                                         << "";
        QTest::newRow("v4 three parts") << "1.2.3"
                                        << "";
        QTest::newRow("range") << "1.2.3.0/24"
                               << "";
        QTest::newRow("zone") << "fe80::1%eth0"
                              << "";
        QTest::newRow("domain") << "a.example"
                                << "";
    }
    void hostRanges()
    {
        QFETCH(QString, text);
        QFETCH(QString, range);
        QCOMPARE(RuleText::hostRange(text).value_or(QString()), range);
    }

    void ruleTextChecks()
    {
        QFETCH(QString, text);
        QFETCH(QString, domain);
        QFETCH(bool, range);
        QFETCH(bool, custom);
        QCOMPARE(RuleText::domain(text).value_or(QString()), domain);
        QCOMPARE(RuleText::isAddressRange(text), range);
        QCOMPARE(RuleText::isCustomRule(text), custom);
    }

    // A module with only id, name, imported_at and rules is enabled, has no description or source
    // URL, has empty raw content and no unsupported sections. The millisecond UTC stamp must parse
    // to the same instant.
    void moduleFromJson()
    {
        const SgModule m = SgModule::fromJson(Json::parse(R"({
            "id": "m1", "name": "Ads", "imported_at": "2024-05-01T10:00:00.000Z",
            "rules": [{"rule_type": "DOMAIN", "value": "a.com", "action": "REJECT"}]
        })"));
        QCOMPARE(m.id, QStringLiteral("m1"));
        QVERIFY(m.enabled);
        QVERIFY(!m.desc && !m.sourceUrl);
        QCOMPARE(m.rawContent, QString());
        QVERIFY(!m.hasUnsupportedSections);
        QCOMPARE(m.importedAt.toUTC(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(m.rules.size(), 1);
        QCOMPARE(m.rules.first().action, QStringLiteral("REJECT"));
    }

    // imported_at is required and must parse as a date. Every rule must be an object with an
    // action, and enabled must be a boolean.
    void moduleRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no imported_at") << QByteArray(R"({"id": "m", "name": "n"})");
        QTest::newRow("bad date") << QByteArray(R"({"id": "m", "name": "n", "imported_at": "yesterday"})");
        QTest::newRow("rule not object") << QByteArray(
            R"({"id": "m", "name": "n", "imported_at": "2024-01-01T00:00:00Z", "rules": ["x"]})");
        QTest::newRow("rule missing action") << QByteArray(
            R"({"id": "m", "name": "n", "imported_at": "2024-01-01T00:00:00Z", "rules": [{"rule_type": "DOMAIN", "value": "a"}]})");
        QTest::newRow("enabled text") << QByteArray(
            R"({"id": "m", "name": "n", "imported_at": "2024-01-01T00:00:00Z", "enabled": "no"})");
    }
    void moduleRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonError, SgModule::fromJson(Json::parse(json.toStdString())));
    }
};

QTEST_GUILESS_MAIN(TestRouteModuleRecords)
#include "tst_route_module_records.moc"
