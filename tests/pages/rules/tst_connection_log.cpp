/*
 * Tests the connection log: which core log lines _LogEntry::parse turns into entries, and the
 * time, level, destination, route type and label it extracts. It also covers how
 * _LogEntry::entries filters those entries with a search query, and how the log panel follows the
 * tunnel's log, switches placeholders and copies the raw text. The shared sample log mixes a start
 * line, an inbound line, outbound lines through proxy, direct and a named node, a DNS line and a
 * failed open, so only some of its lines become entries.
 */
#include <QtTest>

#include "pages/rules/connection_log_panel.h"
#include "platform/gui/desktop/clipboard.h"
#include "rules_fixture.h"

#include <QLineEdit>
#include <QToolButton>

// Lets _RouteType be used as a QTest data column in parse_data.
Q_DECLARE_METATYPE(_RouteType)

namespace {

// Lines as the core prints them: zone, date, coloured level, a coloured
// connection id with its age, then the message.
QString coreLine(const QString &time, const QString &level, const QString &message)
{
    // Time, level and message are filled in that order. The level is wrapped in colour escapes,
    // and a coloured id with an age in brackets sits between the level and the message, so the
    // parser has to skip both.
    return QStringLiteral("+0800 2026-03-04 %1 \x1b[36m%2\x1b[0m [\x1b[38;5;114m3417652913\x1b[0m 12ms] %3")
        .arg(time, level, message);
}

// Of these seven lines, only indexes 2, 3, 5 and 6 parse to entries, which is why the panel later
// shows 4 entries.
const QStringList kLog = {
    QStringLiteral("+0800 2026-03-04 10:00:00 \x1b[36mINFO\x1b[0m sing-box started (0.31s)"),
    coreLine("10:00:01", "INFO", "inbound/mixed[mixed-in]: inbound connection to www.google.com:443"),
    coreLine("10:00:01", "INFO", "outbound/vless[proxy]: outbound connection to www.google.com:443"),
    coreLine("10:00:02", "INFO", "outbound/direct[direct]: outbound connection to www.baidu.com:443"),
    coreLine("10:00:03", "INFO", "dns: exchanged A www.baidu.com. 600 IN A 110.242.68.66"),
    coreLine("10:00:04", "ERROR",
             "connection: open connection to api.example.com:443 using outbound/direct[direct]: dial tcp: i/o timeout"),
    coreLine("10:00:05", "INFO", "outbound/vmess[node-3]: outbound connection to [2001:db8::1]:443"),
};

} // namespace

// The connection log: which core lines become rows and what each row says,
// the search over them, and the copy of the raw log.
class TestConnectionLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Rows that expect no entry carry filler values for the remaining columns; parse() returns
    // before fetching them.
    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<_RouteType>("route");
        QTest::addColumn<QString>("label");
        QTest::newRow("through the proxy") << kLog.at(2) << true << "10:00:01"
                                           << "INFO"
                                           << "www.google.com:443" << _RouteType::proxy << "代理";
        QTest::newRow("direct") << kLog.at(3) << true << "10:00:02"
                                << "INFO"
                                << "www.baidu.com:443" << _RouteType::direct << "直连";
        // A failed open that names outbound/direct counts as a direct route, even though its level
        // is ERROR.
        QTest::newRow("failed") << kLog.at(5) << true << "10:00:04"
                                << "ERROR"
                                << "api.example.com:443" << _RouteType::direct << "直连";
        // The route type follows the tag in brackets. A tag other than proxy or direct is custom
        // and labelled with the tag, e.g. vmess[node-3] gives the custom label followed by node-3.
        QTest::newRow("candidate node") << kLog.at(6) << true << "10:00:05"
                                        << "INFO"
                                        << "[2001:db8::1]:443" << _RouteType::custom << "自定义 node-3";
        // Colour escapes around the time are removed before the time is read.
        QTest::newRow("time wrapped in colour codes")
            << QStringLiteral(
                   "\x1b[90m10:11:12\x1b[0m \x1b[36mINFO\x1b[0m outbound/block[block]: outbound connection to ads.example:80")
            << true << "10:11:12"
            << "INFO"
            << "ads.example:80" << _RouteType::custom << "自定义 block";
        // The replacement and control characters are dropped from the tag, so the tag reads
        // module. That cleaned tag, not the direct outbound kind, makes the route custom.
        QTest::newRow("undecodable bytes in the tag")
            << QStringLiteral("10:11:13 INFO outbound/direct[mod\uFFFDule\u0007]: outbound connection to a.example:443")
            << true << "10:11:13"
            << "INFO"
            << "a.example:443" << _RouteType::custom << "自定义 module";
        // Lines that are neither an outbound connection nor a failed open produce no entry.
        QTest::newRow("start line") << kLog.at(0) << false << ""
                                    << ""
                                    << "" << _RouteType::direct << "";
        QTest::newRow("inbound line") << kLog.at(1) << false << ""
                                      << ""
                                      << "" << _RouteType::direct << "";
        QTest::newRow("dns line") << kLog.at(4) << false << ""
                                  << ""
                                  << "" << _RouteType::direct << "";
        // A line without a leading clock is refused, even though it names an outbound connection.
        QTest::newRow("no clock") << QStringLiteral(
                                         "INFO outbound/direct[direct]: outbound connection to a.example:443")
                                  << false << ""
                                  << ""
                                  << "" << _RouteType::direct << "";
    }
    void parse()
    {
        QFETCH(QString, line);
        QFETCH(bool, entry);
        // Fields are checked only for lines that parse. isError must be true exactly when the
        // level is ERROR.
        const std::optional<_LogEntry> e = _LogEntry::parse(line);
        QCOMPARE(e.has_value(), entry);
        if (!entry)
            return;
        QFETCH(QString, time);
        QFETCH(QString, level);
        QFETCH(QString, destination);
        QFETCH(_RouteType, route);
        QFETCH(QString, label);
        QCOMPARE(e->time, time);
        QCOMPARE(e->level, level);
        QCOMPARE(e->destination, destination);
        QCOMPARE(e->routeType, route);
        QCOMPARE(e->label, label);
        QCOMPARE(e->isError, level == QStringLiteral("ERROR"));
    }

    // The query matches the level, the route label, the custom tag and the destination, ignoring
    // case. An empty query keeps every entry in log order.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("destinations");
        QTest::newRow("no query keeps every connection line, oldest first")
            << "" << QStringList{"www.google.com:443", "www.baidu.com:443", "api.example.com:443", "[2001:db8::1]:443"};
        QTest::newRow("level, any case") << "error" << QStringList{"api.example.com:443"};
        QTest::newRow("route label") << "代理" << QStringList{"www.google.com:443"};
        QTest::newRow("custom tag") << "NODE-3" << QStringList{"[2001:db8::1]:443"};
        QTest::newRow("destination part") << "BAIDU" << QStringList{"www.baidu.com:443"};
        QTest::newRow("nothing") << "zzz" << QStringList();
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, destinations);
        QStringList got;
        // Only destinations are collected, which is enough to tell which entries matched and in
        // what order.
        for (const _LogEntry &e : _LogEntry::entries(kLog, query))
            got << e.destination;
        QCOMPARE(got, destinations);
    }

    // Before any log arrives, copy is disabled and the placeholder asks for a connection. After
    // the fixture's tunnel publishes kLog on tick, the panel shows its four entries and clears the
    // placeholder.
    void panelFollowsTheLogAndCopiesItRaw()
    {
        RulesTab t;
        _MacLogPanel *panel = t.page->logPanel();
        QVERIFY(!panel->copyButton()->isEnabled());
        QCOMPARE(panel->placeholderText(), QStringLiteral("暂无日志，连接后显示"));
        t.tunnel().logs = kLog;
        t.tunnel().tick();
        QCOMPARE(panel->shownEntries().size(), 4);
        QCOMPARE(panel->placeholderText(), QString());
        QVERIFY(panel->copyButton()->isEnabled());

        // A query that matches nothing empties the list and switches the placeholder to the
        // no-match text.
        QTest::keyClicks(panel->searchField(), QStringLiteral("nothing-like-it"));
        QVERIFY(panel->shownEntries().isEmpty());
        QCOMPARE(panel->placeholderText(), QStringLiteral("无匹配项"));
        // Copy-all copies every raw line, colour codes and hidden rows too.
        panel->copyButton()->click();
        // The expected text joins the lines with single newlines and has no trailing newline.
        QCOMPARE(Clipboard::text(), kLog.join(QLatin1Char('\n')));
        // Copying also shows a confirmation snack for 2000 ms.
        QCOMPARE(t.f.snack(), QStringLiteral("已复制全部日志"));
        QCOMPARE(t.f.snackMs(), 2000);
        // Clearing the search brings back all four entries.
        panel->searchField()->clear();
        QCOMPARE(panel->shownEntries().size(), 4);
    }
};

// Generates main() for this test class. The moc include is needed for the Q_OBJECT class declared
// in this .cpp.
QTEST_MAIN(TestConnectionLog)
#include "tst_connection_log.moc"
