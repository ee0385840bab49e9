// The client and its page helper's message format: what one side writes the
// other reads back the same, however the bytes arrive; anything else (another
// version, a frame over the limit, text that is not a message, a field of the
// wrong kind) stops the reader instead of being acted on.

#include "platform/web_helper/web_helper_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

using namespace WebHelperProtocol;

// Registering Type lets it serve as a QTest data column in roundTrip_data.
Q_DECLARE_METATYPE(WebHelperProtocol::Type)

namespace {

// Puts a 4-byte big-endian length before the body. This lets refused_data hand the reader bodies
// that encode would never produce, and the specific errors show the reader accepts this framing.
QByteArray frameOf(const QByteArray &json)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(json.size()), frame.data());
    return frame + json;
}

// Compact output, so the body carries no extra whitespace.
QByteArray jsonOf(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

class TestWebHelperProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each message type gets fields of its kind. Quotes, line breaks, U+2028 and non-ASCII text
    // check that strings come back unchanged, and a result's value may be text, a list or null.
    void roundTrip_data()
    {
        QTest::addColumn<Type>("type");
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("open") << Type::open
                              << QJsonObject{{"home", "https://chat.example.com:443"}, {"newWindow", "here"}};
        QTest::newRow("place") << Type::place
                               << QJsonObject{
                                      {"x", -20}, {"y", 40}, {"width", 640}, {"height", 480}, {"visible", true}};
        QTest::newRow("load") << Type::load << QJsonObject{{"url", "https://pay.example.com/order?id=1&t=x%20y"}};
        QTest::newRow("stop") << Type::stop << QJsonObject{};
        QTest::newRow("run, quotes and line breaks")
            << Type::run << QJsonObject{{"request", 7}, {"script", "push(\"a\\\"b\");\n\u2028x"}};
        QTest::newRow("click") << Type::click << QJsonObject{{"x", 60}, {"y", 60}};
        QTest::newRow("snapshot") << Type::snapshot << QJsonObject{};
        QTest::newRow("picture") << Type::picture << QJsonObject{{"png", "iVBORw0KGgo="}};
        QTest::newRow("close") << Type::close << QJsonObject{};
        QTest::newRow("hello") << Type::hello << QJsonObject{{"token", "00ff"}};
        QTest::newRow("window") << Type::window << QJsonObject{{"window", "18874375"}};
        QTest::newRow("started") << Type::started << QJsonObject{{"url", "http://127.0.0.1:1/"}};
        QTest::newRow("loaded, Chinese in the URL") << Type::loaded << QJsonObject{{"url", "https://例子.cn/支付"}};
        QTest::newRow("failed") << Type::failed
                                << QJsonObject{{"url", "https://pay.example.com/"}, {"reason", "证书错误 (-200)"}};
        QTest::newRow("stopped") << Type::stopped << QJsonObject{{"url", "https://pay.example.com/"}};
        QTest::newRow("moved") << Type::moved << QJsonObject{{"url", "https://pay.example.com/next"}};
        QTest::newRow("refused") << Type::refused << QJsonObject{{"url", "alipays://platformapi/startapp"}};
        QTest::newRow("outside") << Type::outside << QJsonObject{{"url", "https://help.example.org/"}};
        QTest::newRow("result, text") << Type::result << QJsonObject{{"request", 3}, {"value", "start"}};
        QTest::newRow("result, list") << Type::result
                                      << QJsonObject{{"request", 4}, {"value", QJsonArray{"set", 1, true}}};
        QTest::newRow("result, none") << Type::result << QJsonObject{{"request", 5}, {"value", QJsonValue::Null}};
    }
    // Each message read back whole, from one frame, from its bytes one by
    // one, and among others in one piece.
    void roundTrip()
    {
        QFETCH(Type, type);
        QFETCH(QJsonObject, fields);
        // encode takes the type, a page and the fields; page 12 must come back as given.
        const QByteArray frame = encode({type, 12, fields});

        Reader whole;
        const QList<Message> one = whole.feed(frame);
        QVERIFY2(whole.error().isEmpty(), qPrintable(whole.error()));
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.first().type, type);
        QCOMPARE(one.first().page, 12);
        QCOMPARE(one.first().fields, fields);

        Reader trickle;
        QList<Message> got;
        // One byte per feed makes the reader keep partial length and body bytes across calls; only
        // the last byte yields the message.
        for (char byte : frame)
            got += trickle.feed(QByteArray(1, byte));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().fields, fields);

        Reader batch;
        // One feed holding three frames back to back must return all three in order, each with its
        // own page.
        const QList<Message> three = batch.feed(encode({Type::stop, 1, {}}) + frame + encode({Type::close, 2, {}}));
        QCOMPARE(three.size(), 3);
        QCOMPARE(three.at(0).type, Type::stop);
        QCOMPARE(three.at(1).type, type);
        QCOMPARE(three.at(1).fields, fields);
        QCOMPARE(three.at(2).page, 2);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // good is a valid load message. Each row changes or removes one key, so the error names
        // just that fault; a version of 2 and no version give the same error.
        const QJsonObject good{{"v", 1}, {"type", "load"}, {"page", 1}, {"url", "https://a.example/"}};
        auto with = [good](const char *key, const QJsonValue &value) {
            QJsonObject o = good;
            if (value.isUndefined())
                o.remove(QLatin1String(key));
            else
                o.insert(QLatin1String(key), value);
            return frameOf(jsonOf(o));
        };
        QTest::newRow("another version") << with("v", 2) << "another version";
        QTest::newRow("no version") << with("v", QJsonValue::Undefined) << "another version";
        QTest::newRow("unknown type") << with("type", "exec") << "unknown type";
        QTest::newRow("page missing") << with("page", QJsonValue::Undefined) << "without its page";
        // 1.5 and -1 show the page must be a whole number and not below zero.
        QTest::newRow("page not whole") << with("page", 1.5) << "without its page";
        QTest::newRow("page negative") << with("page", -1) << "without its page";
        QTest::newRow("url a number") << with("url", 3) << "without a proper url";
        QTest::newRow("url missing") << with("url", QJsonValue::Undefined) << "without a proper url";
        // Cut-off JSON and a JSON array give the same error.
        QTest::newRow("not JSON") << frameOf("{\"v\":1,") << "not a JSON object";
        QTest::newRow("a list") << frameOf("[1,2]") << "not a JSON object";
        // Only the 4 length bytes are sent. A length of kMaxFrameBytes + 1 is refused as soon as
        // it is read, without waiting for a body.
        QByteArray huge(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(kMaxFrameBytes + 1), huge.data());
        QTest::newRow("over the limit") << huge << "over the limit";
    }
    // A stream that breaks the format stops there: nothing after the fault
    // is read, even a good message.
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        Reader reader;
        // A good message first shows the reader worked before the bad bytes.
        const QList<Message> before = reader.feed(encode({Type::stop, 1, {}}));
        QCOMPARE(before.size(), 1);
        QVERIFY(reader.feed(bytes).isEmpty());
        QVERIFY2(reader.error().contains(error), qPrintable(reader.error()));
        // Once it has an error the reader stays stopped: a valid frame fed afterwards returns
        // nothing.
        QVERIFY(reader.feed(encode({Type::stop, 1, {}})).isEmpty());
    }

    // A frame that has not fully arrived is waited for, not refused.
    void partialFrameWaits()
    {
        const QByteArray frame = encode({Type::load, 3, {{"url", "https://a.example/"}}});
        Reader reader;
        // All but the last byte gives no message and no error; the last byte completes the frame.
        QVERIFY(reader.feed(frame.left(frame.size() - 1)).isEmpty());
        QVERIFY(reader.error().isEmpty());
        QCOMPARE(reader.feed(frame.right(1)).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWebHelperProtocol)
#include "tst_web_helper_protocol.moc"
