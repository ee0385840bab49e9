// The store and content records on their own: billing periods from item
// names, money from decimal text, notices derived from channel posts.

#include "models/order.h"
#include "models/plan.h"
#include "models/tg_notice.h"
#include "models/yuan_amount.h"
#include "panel/adapters/quib_adapter.h"

#include <QStandardPaths>
#include <QTest>

// Registers SubscriptionPeriod with the meta-type system so it can be a QTest column type and be
// read back by QFETCH.
Q_DECLARE_METATYPE(SubscriptionPeriod)

class TestStoreContentRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Walks all() once, collecting the key, label and name of each period, and checks that
    // fromName on each name gives that period back.
    void periods()
    {
        QStringList keys, labels, names;
        for (SubscriptionPeriod p : SubscriptionPeriods::all()) {
            keys << SubscriptionPeriods::key(p);
            labels << SubscriptionPeriods::label(p);
            names << SubscriptionPeriods::name(p);
            QCOMPARE(SubscriptionPeriods::fromName(SubscriptionPeriods::name(p)), std::optional<SubscriptionPeriod>(p));
        }
        // The three lists are compared in order, so all() must yield the periods in exactly this
        // sequence.
        QCOMPARE(keys, (QStringList{"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price",
                                    "three_year_price", "onetime_price", "reset_price"}));
        QCOMPARE(labels, (QStringList{"月付", "季付", "半年付", "年付", "两年付", "三年付", "一次性", "流量重置"}));
        QCOMPARE(names, (QStringList{"monthly", "quarterly", "halfYearly", "yearly", "twoYearly", "threeYearly",
                                     "onetime", "reset"}));
        Plan plan;
        // Even after setPrice(reset, 100), priceOf(reset) still reports no price.
        plan.setPrice(SubscriptionPeriod::reset, 100);
        QCOMPARE(plan.priceOf(SubscriptionPeriod::reset), std::nullopt);
        QCOMPARE(OrderStatuses::fromValue(3), OrderStatus::completed);
        QCOMPARE(OrderStatuses::fromValue(7), OrderStatus::pending);
        QCOMPARE(OrderStatuses::label(OrderStatus::cancelled), QStringLiteral("已取消"));
    }

    // Pairs a plan name and a position with the period it should map to. A name that holds a
    // period word decides, even against the position: 季付 at index 4 gives quarterly. An empty or
    // Latin name falls back to the position: 0 gives monthly, 2 half-yearly, 4 two-yearly and 5
    // one-time.
    void detectPeriod_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<SubscriptionPeriod>("period");
        QTest::newRow("两年") << "高级 · 两年" << 0 << SubscriptionPeriod::twoYearly;
        QTest::newRow("24个月") << "24个月" << 0 << SubscriptionPeriod::twoYearly;
        QTest::newRow("半年") << "半年付" << 0 << SubscriptionPeriod::halfYearly;
        // A name that contains a shorter period phrase, such as 36个月 or 三年, must still give three
        // years.
        QTest::newRow("36个月 is three years, not half a year") << "36个月" << 0 << SubscriptionPeriod::threeYearly;
        QTest::newRow("三年 is three years, not a year") << "三年" << 0 << SubscriptionPeriod::threeYearly;
        QTest::newRow("三年付 in a longer name") << "旗舰 · 三年付" << 3 << SubscriptionPeriod::threeYearly;
        QTest::newRow("36个月 in a longer name") << "高级 · 36个月" << 1 << SubscriptionPeriod::threeYearly;
        QTest::newRow("12个月") << "12个月" << 0 << SubscriptionPeriod::yearly;
        QTest::newRow("季") << "季付" << 4 << SubscriptionPeriod::quarterly;
        QTest::newRow("3个月") << "3个月" << 0 << SubscriptionPeriod::quarterly;
        QTest::newRow("月") << "月付" << 3 << SubscriptionPeriod::monthly;
        // 年月套餐 contains both 年 and 月, yet it gives monthly.
        QTest::newRow("年月 is monthly") << "年月套餐" << 0 << SubscriptionPeriod::monthly;
        QTest::newRow("latin name by position 0") << "Basic" << 0 << SubscriptionPeriod::monthly;
        QTest::newRow("position 2") << "" << 2 << SubscriptionPeriod::halfYearly;
        QTest::newRow("position 4") << "" << 4 << SubscriptionPeriod::twoYearly;
        QTest::newRow("position 5") << "" << 5 << SubscriptionPeriod::onetime;
    }

    void detectPeriod()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(SubscriptionPeriod, period);
        QCOMPARE(QuibAdapter::_detectPeriod(name, index), period);
    }

    // fen is the amount in hundredths of a yuan, rounded half away from zero. For example, 1.005
    // is 100.5 fen and rounds up to 101, while 2.004999 stays at 200. canonical is text() after
    // parsing: it trims blanks and trailing zeros and adds a leading 0, but keeps an exponent as
    // written.
    void money_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("canonical"); // "!" = not a number
        QTest::newRow("19.9") << "19.9" << qint64(1990) << "19.9";
        QTest::newRow("tie up") << "1.005" << qint64(101) << "1.005";
        QTest::newRow("tie up 2") << "129.995" << qint64(13000) << "129.995";
        // -0.125 is -12.5 fen, and rounding away from zero makes it -13, not -12.
        QTest::newRow("negative tie away from zero") << "-0.125" << qint64(-13) << "-0.125";
        QTest::newRow("below a tie") << "2.004999" << qint64(200) << "2.004999";
        QTest::newRow("trailing zeros") << "15.00" << qint64(1500) << "15";
        QTest::newRow("leading point") << ".5" << qint64(50) << "0.5";
        QTest::newRow("exponent") << "1e2" << qint64(10000) << "1e2";
        QTest::newRow("blanks") << " 7 " << qint64(700) << "7";
        // Unparseable and empty text give no amount at all, which the money slot checks through
        // the ! marker.
        QTest::newRow("not a number") << "abc" << qint64(0) << "!";
        QTest::newRow("empty") << "" << qint64(0) << "!";
    }

    void money()
    {
        QFETCH(QString, text);
        QFETCH(qint64, fen);
        QFETCH(QString, canonical);
        const std::optional<YuanAmount> a = YuanAmount::fromText(text);
        if (canonical == QLatin1String("!")) {
            QVERIFY(!a);
            return;
        }
        QVERIFY(a);
        QCOMPARE(a->fen(), fen);
        QCOMPARE(a->text(), canonical);
        // Sent back as a JSON number with the same value.
        QCOMPARE(YuanAmount::fromJsonValue(a->toJson()).fen(), fen);
    }

    void moneyFromFenAndJson()
    {
        // fromFen writes the shortest decimal: 5050 fen is 50.5, and -7 fen keeps the sign before
        // 0.07.
        QCOMPARE(YuanAmount::fromFen(5050).text(), QStringLiteral("50.5"));
        QCOMPARE(YuanAmount::fromFen(-7).text(), QStringLiteral("-0.07"));
        // A whole number of yuan goes out as the JSON integer 3, and 1999 fen dumps as exactly
        // 19.99 with no binary rounding digits.
        QVERIFY(YuanAmount::fromFen(300).toJson() == Json(3));
        QCOMPARE(QString::fromUtf8(dumpJson(YuanAmount::fromFen(1999).toJson())), QStringLiteral("19.99"));
        // The JSON double 19.9 reads as 1990 fen, not 1989, and a boolean reads as 0.
        QCOMPARE(YuanAmount::fromJsonValue(Json(19.9)).fen(), std::int64_t(1990));
        QCOMPARE(YuanAmount::fromJsonValue(Json(true)).fen(), std::int64_t(0));
        // _parsePriceFen drops the currency sign and unit around the digits, and a string with two
        // points gives 0.
        QCOMPARE(QuibAdapter::_parsePriceFen(QStringLiteral("¥12.50元")), std::int64_t(1250));
        QCOMPARE(QuibAdapter::_parsePriceFen(QStringLiteral("1.2.3")), std::int64_t(0));
        // _parseDatetime gives 0 for empty or unreadable text instead of failing.
        QCOMPARE(QuibAdapter::_parseDatetime(QString()), std::int64_t(0));
        QCOMPARE(QuibAdapter::_parseDatetime(QStringLiteral("yesterday")), std::int64_t(0));
        QCOMPARE(QuibAdapter::_parseDatetime(QStringLiteral("2026-01-05T10:12:00Z")), std::int64_t(1767607920));
    }

    // hashtags may arrive as an array or as JSON text holding an array; text that is not JSON
    // gives an empty list. The category comes from the hashtags alone: 维护 in any position gives
    // maintenance, no hashtags gives announcement, and an unrecognised tag gives update. title is
    // the first line without its leading hashtag, and preview is the lines after it.
    void noticeFromPost_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("hashtags");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preview");
        QTest::newRow("hashtags as JSON text")
            << QByteArray(
                   "{\"id\":1,\"content\":\"#维护 节点维护\\n第二行\\n第三行\",\"hashtags\":\"[\\u0022维护\\u0022]\"}")
            << QStringList{"维护"} << int(TgNoticeCategory::maintenance) << "节点维护"
            << "第二行\n第三行";
        QTest::newRow("hashtags as array, maintenance before update")
            << QByteArray(
                   "{\"id\":2,\"content\":\"系统更新\",\"hashtags\":[\"更新\",\"维护\"],\"views\":3,\"message_id\":9}")
            << QStringList{"更新", "维护"} << int(TgNoticeCategory::maintenance) << "系统更新"
            << "";
        QTest::newRow("hashtags text not JSON")
            << QByteArray("{\"id\":3,\"content\":\"#活动 促销\",\"hashtags\":\"活动\"}") << QStringList{}
            << int(TgNoticeCategory::announcement) << "促销"
            << "";
        QTest::newRow("content words do not count")
            << QByteArray("{\"id\":4,\"content\":\"维护通知\",\"hashtags\":[\"系统\"]}") << QStringList{"系统"}
            << int(TgNoticeCategory::update) << "维护通知"
            << "";
        // This row has no id, and each line is trimmed of its surrounding blanks for title and
        // preview.
        QTest::newRow("activity") << QByteArray("{\"content\":\"  春季  \\n  内容  \",\"hashtags\":[\"促销\"]}")
                                  << QStringList{"促销"} << int(TgNoticeCategory::activity) << "春季"
                                  << "内容";
    }

    void noticeFromPost()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, hashtags);
        QFETCH(int, category);
        QFETCH(QString, title);
        QFETCH(QString, preview);
        const TgNotice n = TgNotice::fromJson(parseJson(json));
        QCOMPARE(n.hashtags, hashtags);
        QCOMPARE(int(n.category()), category);
        // Urgency is tied to category: every row expects isUrgent exactly when the category is
        // maintenance.
        QCOMPARE(n.isUrgent(), category == int(TgNoticeCategory::maintenance));
        QCOMPARE(n.title(), title);
        QCOMPARE(n.preview(), preview);
    }

    // One hashtag word at the start goes, with the white space after it;
    // a full-width or no-break blank ends the word as an ASCII one does.
    void noticeLeadingHashtag_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("ascii blank") << QStringLiteral("#维护 服务器升级\n预计 30 分钟") << QStringLiteral("服务器升级")
                                     << QStringLiteral("服务器升级\n预计 30 分钟");
        QTest::newRow("full-width blank")
            << QStringLiteral("#维护\u3000服务器升级") << QStringLiteral("服务器升级") << QStringLiteral("服务器升级");
        QTest::newRow("no-break blank") << QStringLiteral("#更新\u00a0新版本") << QStringLiteral("新版本")
                                        << QStringLiteral("新版本");
        // A first line holding only the hashtag gives an empty title, while body drops both the
        // hashtag and the line break after it.
        QTest::newRow("first line only a hashtag")
            << QStringLiteral("#更新\n新版本已发布") << QString() << QStringLiteral("新版本已发布");
        QTest::newRow("only the first hashtag")
            << QStringLiteral("#维护 #香港 节点") << QStringLiteral("#香港 节点") << QStringLiteral("#香港 节点");
        QTest::newRow("hashtag not at the start stays")
            << QStringLiteral("注意 #维护 今晚") << QStringLiteral("注意 #维护 今晚")
            << QStringLiteral("注意 #维护 今晚");
    }
    void noticeLeadingHashtag()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // A default notice with only content set is enough for title() and body().
        TgNotice n;
        n.content = content;
        QCOMPARE(n.title(), title);
        QCOMPARE(n.body(), body);
    }

    void noticeAge()
    {
        // A fixed now is passed to timeAgo, so the labels do not depend on the clock.
        const QDateTime now(QDate(2026, 5, 20), QTime(12, 0), Qt::LocalTime);
        TgNotice n;
        // Sets the date secsAgo seconds before now and returns the label; a negative value puts
        // the date in the future.
        auto at = [&](qint64 secsAgo) {
            n.date = now.addSecs(-secsAgo);
            return n.timeAgo(now);
        };
        QCOMPARE(at(59), QStringLiteral("刚刚"));
        // Anything under 60 seconds, and any future date, reads as just now; 60 seconds is the
        // first minute.
        QCOMPARE(at(-3600), QStringLiteral("刚刚"));
        QCOMPARE(at(60), QStringLiteral("1 分钟前"));
        QCOMPARE(at(61 * 60), QStringLiteral("1 小时前"));
        // Hours are whole and rounded down, so 23 h 59 min 59 s is still 23 hours. 29 days is
        // shown in days, and 40 days switches to a month-and-day label.
        QCOMPARE(at(23 * 3600 + 3599), QStringLiteral("23 小时前"));
        QCOMPARE(at(29 * 86400), QStringLiteral("29 天前"));
        QCOMPARE(at(40 * 86400), QStringLiteral("4月10日"));
        // A post without a readable date counts from when it was read.
        const TgNotice undated = TgNotice::fromJson(parseJson("{\"date\":\"soon\"}"), now);
        QCOMPARE(undated.date, now);
        // An id given as text makes fromJson throw JsonError.
        QVERIFY_THROWS_EXCEPTION(JsonError, TgNotice::fromJson(parseJson("{\"id\":\"7\"}")));
    }
};

QTEST_GUILESS_MAIN(TestStoreContentRecords)
#include "tst_store_content_records.moc"
