/*
 * Checks ChatAccount and ChatPushScript without a browser: ChatAccount::of turns an optional user,
 * subscription and plan into an e-mail, a nickname and five named session values, and
 * ChatPushScript::build turns that account and the chat URL into a JavaScript string. Each script
 * is evaluated in a QJSEngine set up by Page, which supplies window.location.origin, records
 * pushes once makeReady() installs window.$crisp, and queues setTimeout callbacks so tick() runs
 * them by hand. The tests compare the pushed arrays with the account values, including text built
 * to break out of a string literal, and check that a page whose origin differs from the chat URL's
 * gets no pushes and no timers.
 */
#include <QtTest>

#include "pages/customer_service/chat_push_script.h"
#include "platform/app_info/app_info.h"

#include <QJSEngine>

namespace {

const QUrl kChat(QStringLiteral("https://chat.example:8443/chat/embed/?website_id=site"));

// Runs the script in a bare engine standing in for the page: `window` with
// its location, a push recorder (once `ready`), and timers run by hand.
struct Page {
    // Each Page owns its own engine, so the globals pushed and timers never carry over from one
    // test to the next.
    QJSEngine engine;

    explicit Page(const QString &origin)
    {
        // The only page data the script can read is window.location.origin, which each test sets
        // to the origin it wants checked.
        QJSValue location = engine.newObject();
        location.setProperty(QStringLiteral("origin"), origin);
        QJSValue window = engine.newObject();
        window.setProperty(QStringLiteral("location"), location);
        engine.globalObject().setProperty(QStringLiteral("window"), window);
        // setTimeout only queues the callback with its delay and never runs it, and window.$crisp
        // is absent until a test calls makeReady(), so the script's waiting path can be driven one
        // step at a time.
        engine.evaluate(
            QStringLiteral("var pushed = []; var timers = [];"
                           "function setTimeout(fn, ms) { timers.push([fn, ms]); }"
                           "function makeReady() { window.$crisp = { push: function (c) { pushed.push(c); } }; }"));
    }
    // Returns the value of the last expression, or an error value that callers test with
    // isError().
    QJSValue run(const QString &script) { return engine.evaluate(script); }
    // Runs the pending timers once; the number run.
    int tick()
    {
        // The queue is swapped for an empty one before running, so a callback that schedules again
        // lands in the next tick; a script polling once per tick makes this return 1 until it
        // stops scheduling, then 0.
        return engine
            .evaluate(QStringLiteral("var t = timers; timers = []; t.forEach(function (x) { x[0](); }); t.length"))
            .toInt();
    }
    // pushedJson gives exact text for comparing everything at once; pushed gives nested variant
    // lists for checking single elements.
    QString pushedJson() { return engine.evaluate(QStringLiteral("JSON.stringify(pushed)")).toString(); }
    QVariantList pushed() { return engine.evaluate(QStringLiteral("pushed")).toVariant().toList(); }
};

// Fills only the three fields these tests vary; the rest keep their defaults.
UserInfo user(const QString &email, std::optional<qint64> expiredAt, qint64 balance)
{
    UserInfo u;
    u.email = email;
    u.expiredAt = expiredAt;
    u.balance = balance;
    return u;
}

} // namespace

// The chat page's hand-over of the account: the exact values, delivered
// unchanged whatever they hold, only on the chat host, once the chat's
// object exists.
class TestChatPushScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void values_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("withInfo");
        QTest::addColumn<QString>("plan"); // "-": none
        QTest::addColumn<QStringList>("expected");
        const QString client = "Win" + AppInfo::version();
        // The expected date is formatted from the same timestamp in local time, so the rows hold
        // in any time zone.
        const QString date = QDateTime::fromSecsSinceEpoch(1'772'000'000).toLocalTime().toString("yyyy-MM-dd");
        QTest::newRow("sign-in screens: nobody")
            << false << false << "-" << QStringList({"未登录", "未登录", "未登录", "未登录", client});
        // A plan with no subscription figures: both traffic values fall back to the signed-out
        // text, and balance 1234 becomes "¥12.34 " before the client string.
        QTest::newRow("no subscription figures")
            << true << false << "标准版" << QStringList({"标准版", date, "未登录", "未登录", "¥12.34 " + client});
        QTest::newRow("everything") << true << true << "-"
                                    << QStringList({"未订阅", date, "1.50 GB", "100.00 GB", "¥12.34 " + client});
    }
    void values()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, withInfo);
        QFETCH(QString, plan);
        QFETCH(QStringList, expected);
        std::optional<UserInfo> u;
        if (signedIn)
            u = user(QStringLiteral("bob@example.com"), 1'772'000'000, 1234);
        std::optional<SubscribeInfo> info;
        if (withInfo) {
            SubscribeInfo i;
            // u is 2^29 and d is 2^30 bytes, together 1.5 × 2^30, which must show as "1.50 GB";
            // transferEnable of 100 × 2^30 shows as "100.00 GB".
            i.u = qint64(1) << 29;
            i.d = qint64(1) << 30;
            i.transferEnable = qint64(100) << 30;
            info = i;
        }
        // The "-" in the plan column stands for no plan at all.
        const ChatAccount a = ChatAccount::of(u, info, plan == "-" ? std::nullopt : std::optional<QString>(plan));
        QStringList names, values;
        // The pairs are read in order, so the comparison checks their order as well as their
        // contents.
        for (const auto &[n, v] : a.sessionData) {
            names << n;
            values << v;
        }
        QCOMPARE(names, QStringList({"Plan", "VIP_Time", "UsedTraffic", "AllTraffic", "Money"}));
        QCOMPARE(values, expected);
        QCOMPARE(a.email, signedIn ? QStringLiteral("bob@example.com") : QString());
        QCOMPARE(a.nickname, signedIn ? QStringLiteral("bob") : QString());
    }

    void noExpiryIsForever()
    {
        // An e-mail with no '@' ("noat") becomes the whole nickname, and a missing expiry puts 永久
        // in VIP_Time, index 1, instead of a date.
        const ChatAccount a =
            ChatAccount::of(user(QStringLiteral("noat"), std::nullopt, 0), std::nullopt, std::nullopt);
        QCOMPARE(a.sessionData.at(1).second, QStringLiteral("永久"));
        QCOMPARE(a.nickname, QStringLiteral("noat"));
    }

    // Whatever a plan name or an address holds arrives as written.
    void hostileValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote and backslash") << "Pro \"VIP\" \\ 套餐";
        QTest::newRow("line breaks") << "a\nb\r\nc";
        QTest::newRow("U+2028 and U+2029") << QString::fromUtf8("x\u2028y\u2029z");
        QTest::newRow("script end") << "</script><script>alert(1)</script>";
        QTest::newRow("closing the literal") << "\"]); window.stolen = true; ([\"";
        QTest::newRow("template and comment") << "${alert(1)} */ // <!--";
        QTest::newRow("emoji and nul") << QString::fromUtf8("🚀") + QChar(0) + "end";
    }
    void hostileValues()
    {
        QFETCH(QString, text);
        const QString email = text + "@example.com";
        const ChatAccount a = ChatAccount::of(user(email, std::nullopt, 0), std::nullopt, text);
        const QString script = ChatPushScript::build(a, kChat);
        // Every non-ASCII character of the values must reach the script as an escape, never raw.
        for (const QChar c : script)
            QVERIFY2(c.unicode() < 0x80, "the script is ASCII only");
        Page page(ChatPushScript::originOf(kChat));
        // The chat object exists before the script runs, so the pushes should happen at once with
        // nothing scheduled.
        page.engine.evaluate(QStringLiteral("makeReady()"));
        const QJSValue result = page.run(script);
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        // The "closing the literal" row sets window.stolen only if the value escapes its string.
        QVERIFY(!page.engine.evaluate(QStringLiteral("window.stolen === true")).toBool());
        const QVariantList pushed = page.pushed();
        // With an e-mail there are three pushes: user:email, user:nickname, then session:data.
        QCOMPARE(pushed.size(), 3);
        QCOMPARE(pushed.at(0).toList(), QVariantList({"set", "user:email", QVariantList{email}}));
        QCOMPARE(pushed.at(1).toList(), QVariantList({"set", "user:nickname", QVariantList{text}}));
        // The third push is ["set","session:data",[pairs]]; element 2 is a one-element array
        // wrapping the list of pairs, hence the extra at(0).
        const QVariantList data = pushed.at(2).toList().at(2).toList().at(0).toList();
        QCOMPARE(data.at(0).toList(), QVariantList({"Plan", text}));
        QCOMPARE(data.size(), 5);
    }

    // Without an e-mail only the session values go; until the chat's object
    // exists the script checks again every 200 ms and then pushes once.
    void waitsForTheChatObject()
    {
        // No user means no e-mail, so only the session:data push is expected.
        const QString script = ChatPushScript::build(ChatAccount::of(std::nullopt, std::nullopt, std::nullopt), kChat);
        Page page(ChatPushScript::originOf(kChat));
        QVERIFY(!page.run(script).isError());
        QCOMPARE(page.pushed().size(), 0);
        // The first check found no window.$crisp and scheduled one retry after 200 ms.
        QCOMPARE(page.engine.evaluate(QStringLiteral("timers[0][1]")).toInt(), 200);
        // The retry still finds no chat object, so it schedules again and pushes nothing.
        QCOMPARE(page.tick(), 1);
        QCOMPARE(page.pushed().size(), 0);
        page.engine.evaluate(QStringLiteral("makeReady()"));
        // With the object present, this retry pushes and schedules nothing further.
        QCOMPARE(page.tick(), 1);
        QCOMPARE(page.pushedJson(),
                 QStringLiteral(
                     R"([["set","session:data",[[["Plan","未登录"],["VIP_Time","未登录"],["UsedTraffic","未登录"],)"
                     R"(["AllTraffic","未登录"],["Money","Win%1"]]]]])")
                     .arg(AppInfo::version()));
        QCOMPARE(page.tick(), 0); // nothing more is scheduled
    }

    // A page on another host (or another port or scheme) gets nothing.
    void otherOriginsGetNothing_data()
    {
        // Each row differs from kChat's origin in one part; "other port" uses the default 443,
        // which is not 8443.
        QTest::addColumn<QString>("origin");
        QTest::newRow("other host") << "https://elsewhere.example:8443";
        QTest::newRow("other port") << "https://chat.example";
        QTest::newRow("other scheme") << "http://chat.example:8443";
    }
    void otherOriginsGetNothing()
    {
        QFETCH(QString, origin);
        // A user with an e-mail and a balance, so any push that got through would show up.
        const QString script =
            ChatPushScript::build(ChatAccount::of(user("a@b.c", std::nullopt, 5), std::nullopt, std::nullopt), kChat);
        Page page(origin);
        page.engine.evaluate(QStringLiteral("makeReady()"));
        QVERIFY(!page.run(script).isError());
        QCOMPARE(page.pushed().size(), 0);
        // No timer either: on a foreign origin the script does not wait for the chat object.
        QCOMPARE(page.tick(), 0);
    }

    // originOf keeps the scheme, the lowercased host and a non-default port, and drops user info,
    // path, query and the default port 443.
    void origins()
    {
        QCOMPARE(ChatPushScript::originOf(QUrl("https://go.chat.example/chat/embed/?website_id=1")),
                 QStringLiteral("https://go.chat.example"));
        QCOMPARE(ChatPushScript::originOf(QUrl("http://127.0.0.1:18447/chat/")),
                 QStringLiteral("http://127.0.0.1:18447"));
        QCOMPARE(ChatPushScript::originOf(QUrl("https://user:pw@Chat.Example:443/x")),
                 QStringLiteral("https://chat.example"));
    }
};

// No widgets are needed, since QJSEngine runs without a GUI.
QTEST_GUILESS_MAIN(TestChatPushScript)
#include "tst_chat_push_script.moc"
