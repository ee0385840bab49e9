#include <QtTest>

#include "platform/json/json.h"
#include "platform/json/json_lenient.h"

#include <algorithm>
#include <functional>
#include <limits>

// The wire formats depend on two properties of the JSON layer: integers and
// reals stay apart (1 vs 1.0) and object keys keep their order; the typed
// getters must refuse a field of the wrong kind and say which field.

// JSON text written inline (moc cannot read raw string literals).
// The JSON texts below are compared as written, spaces and all: clang-format
// must not respace what J() quotes.
// clang-format off
#define J(...) QByteArray(#__VA_ARGS__)

using Getter = std::function<void(const Json &)>;
Q_DECLARE_METATYPE(Getter)

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTripKeepsNumberKindsAndKeyOrder_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("keys not sorted") << J({"z":1,"a":2,"m":{"y":null,"b":true}});
        QTest::newRow("integer vs real") << J({"i":1,"r":1.0,"n":-5,"e":100.0,"f":0.1});
        QTest::newRow("big unsigned") << J([18446744073709551615,-9223372036854775808]);
        QTest::newRow("unicode text") << J({"名称":"香港 01","esc":"a\"b\\c\n"});
    }
    void roundTripKeepsNumberKindsAndKeyOrder()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(dumpJson(parseJson(text)), text);
    }

    void numberKinds()
    {
        const Json j = parseJson(J({"i":1,"r":1.0,"e":1e2,"u":18446744073709551615}));
        QVERIFY(j["i"].is_number_integer());
        QVERIFY(j["r"].is_number_float());
        QVERIFY(j["e"].is_number_float());
        QCOMPARE(QString::fromLatin1(jsonKindName(j["i"])), QStringLiteral("integer"));
        QCOMPARE(QString::fromLatin1(jsonKindName(j["r"])), QStringLiteral("real"));
        QCOMPARE(jsonInt(j, "i"), 1);
        QCOMPARE(jsonDouble(j, "i"), 1.0); // an integer is a fine double
        QCOMPARE(jsonDouble(j, "r"), 1.0);
        // Built values keep their kind too.
        Json built = Json::object();
        built["count"] = std::int64_t(3);
        built["ratio"] = 3.0;
        built["name"] = toJson(QStringLiteral("节点"));
        QCOMPARE(dumpJson(built), J({"count":3,"ratio":3.0,"name":"节点"}));
        QCOMPARE(toQString(built["name"]), QStringLiteral("节点"));
    }

    void dumpIndented()
    {
        QCOMPARE(dumpJson(parseJson(J({"b":[1],"a":{}})), 2),
                 QByteArray("{\n  \"b\": [\n    1\n  ],\n  \"a\": {}\n}"));
    }

    void parseErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("mentions"); // the error names one of these
        const QStringList syntax{QStringLiteral("parse error"), QStringLiteral("nesting too deep")};
        QTest::newRow("empty") << QByteArray() << syntax;
        QTest::newRow("truncated") << J({"a":) << syntax;
        QTest::newRow("trailing garbage") << QByteArray("{} x") << syntax;
        QTest::newRow("comment") << QByteArray("// c\n{}") << syntax;
        QTest::newRow("single quotes") << QByteArray("{'a':1}") << syntax;
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"") << syntax;
        QTest::newRow("nested too deep") << (QByteArray(100000, '[') + QByteArray(100000, ']')) << syntax;
        QTest::newRow("HTML error page") << QByteArray("<html><body>502</body></html>") << syntax;
        // The library reports these as out of range, not as a syntax error; a
        // reader that catches only JsonError must still see them as one.
        const QStringList overflow{QStringLiteral("number overflow")};
        QTest::newRow("number past a double, in a list") << J([1,1e999]) << overflow;
        QTest::newRow("number past a double, negative, in an object") << J({"n":-1e999}) << overflow;
        QTest::newRow("number past a double, many digits") << ("[1" + QByteArray(400, '0') + "]") << overflow;
    }
    void parseErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, mentions);
        try {
            parseJson(text);
            QFAIL("no error");
        } catch (const JsonError &e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(std::any_of(mentions.cbegin(), mentions.cend(), [&](const QString &m) { return what.contains(m); }),
                     qPrintable(what));
            QVERIFY2(!what.contains(QLatin1String("[json.exception")), qPrintable(what));
        }
    }

    void nestingAtTheCapAndBracketsInText()
    {
        const QByteArray deep = QByteArray(512, '[') + QByteArray(512, ']');
        QCOMPARE(dumpJson(parseJson(deep)), deep);
        const QByteArray text = "{\"s\":\"" + QByteArray(1000, '[') + "\\\"{\"}";
        QCOMPARE(toQString(parseJson(text)["s"]).size(), 1002);
    }

    void dumpReplacesInvalidUtf8()
    {
        const Json j = std::string("a\xff");
        QCOMPARE(dumpJson(j), QByteArray("\"a\xef\xbf\xbd\""));
    }

    void typedGettersAccept()
    {
        const Json j = parseJson(J({"s":"text","i":-7,"d":2.5,"b":false,"a":[1],"o":{"k":1},
                                     "l":["x","y"],"n":null}));
        QCOMPARE(jsonString(j, "s"), QStringLiteral("text"));
        QCOMPARE(jsonInt(j, "i"), -7);
        QCOMPARE(jsonDouble(j, "d"), 2.5);
        QCOMPARE(jsonBool(j, "b"), false);
        QCOMPARE(jsonArray(j, "a").size(), 1u);
        QCOMPARE(jsonObject(j, "o").size(), 1u);
        QCOMPARE(jsonStringList(j, "l"), QStringList({"x", "y"}));
        // Or forms: missing and null give the fallback.
        QCOMPARE(jsonStringOr(j, "missing", QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(jsonStringOr(j, "n", QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(jsonIntOr(j, "n", 9), 9);
        QCOMPARE(jsonIntOr(j, "i", 9), -7);
        QCOMPARE(jsonDoubleOr(j, "missing", 0.5), 0.5);
        QCOMPARE(jsonBoolOr(j, "missing", true), true);
        QVERIFY(jsonArrayOr(j, "missing").is_array());
        QVERIFY(jsonObjectOr(j, "n").is_object());
        QVERIFY(jsonStringListOr(j, "missing").isEmpty());
        QVERIFY(hasKey(j, "n"));
        QVERIFY(!hasKey(j, "missing"));
        QVERIFY(!hasKey(Json::array(), "s"));
    }

    void typedGettersRefuseWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<Getter>("getter");
        QTest::addColumn<QString>("message");
        QTest::newRow("integer as string") << J({"port":443})
            << Getter([](const Json &j) { jsonString(j, "port"); })
            << QStringLiteral("JSON field \"port\" must be a string, got integer");
        QTest::newRow("real as integer") << J({"port":443.0})
            << Getter([](const Json &j) { jsonInt(j, "port"); })
            << QStringLiteral("JSON field \"port\" must be an integer, got real");
        QTest::newRow("text as integer") << J({"port":"443"})
            << Getter([](const Json &j) { jsonIntOr(j, "port", 0); })
            << QStringLiteral("JSON field \"port\" must be an integer, got string");
        QTest::newRow("integer too large") << J({"n":9223372036854775808})
            << Getter([](const Json &j) { jsonInt(j, "n"); })
            << QStringLiteral("JSON field \"n\" is out of the integer range");
        QTest::newRow("number as boolean") << J({"ok":1})
            << Getter([](const Json &j) { jsonBoolOr(j, "ok", false); })
            << QStringLiteral("JSON field \"ok\" must be a boolean, got integer");
        QTest::newRow("text as double") << J({"x":"1.5"})
            << Getter([](const Json &j) { jsonDouble(j, "x"); })
            << QStringLiteral("JSON field \"x\" must be a number, got string");
        QTest::newRow("null is not a string") << J({"s":null})
            << Getter([](const Json &j) { jsonString(j, "s"); })
            << QStringLiteral("JSON field \"s\" must be a string, got null");
        QTest::newRow("missing required") << J({})
            << Getter([](const Json &j) { jsonInt(j, "id"); })
            << QStringLiteral("JSON field \"id\" is missing");
        QTest::newRow("object as array") << J({"list":{}})
            << Getter([](const Json &j) { jsonArrayOr(j, "list"); })
            << QStringLiteral("JSON field \"list\" must be an array, got object");
        QTest::newRow("array as object") << J({"data":[]})
            << Getter([](const Json &j) { jsonObject(j, "data"); })
            << QStringLiteral("JSON field \"data\" must be an object, got array");
        QTest::newRow("list with a number") << J({"tags":["a",1]})
            << Getter([](const Json &j) { jsonStringList(j, "tags"); })
            << QStringLiteral("JSON field \"tags\" must hold only strings, got integer");
        QTest::newRow("not an object") << J([1])
            << Getter([](const Json &j) { jsonStringOr(j, "msg"); })
            << QStringLiteral("expected a JSON object holding \"msg\", got array");
        // The value itself may be a secret and never appears in the message.
        QTest::newRow("value not echoed") << J({"password":"hunter2"})
            << Getter([](const Json &j) { jsonInt(j, "password"); })
            << QStringLiteral("JSON field \"password\" must be an integer, got string");
    }
    void typedGettersRefuseWrongKinds()
    {
        QFETCH(QByteArray, object);
        QFETCH(Getter, getter);
        QFETCH(QString, message);
        const Json j = parseJson(object);
        try {
            getter(j);
            QFAIL("no error");
        } catch (const JsonError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void toQStringRefusesNonString()
    {
        QVERIFY_THROWS_EXCEPTION(JsonError, toQString(Json(1)));
    }
    // Server entries and subscription fields are read leniently; the edge
    // values must read the same wherever such a field is read.
    void lenientIntegerEdgeValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << J([443]) << true << qint64(443);
        QTest::newRow("negative") << J([-1]) << true << qint64(-1);
        QTest::newRow("int64 max") << J([9223372036854775807]) << true << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min") << J([-9223372036854775808]) << true << std::numeric_limits<qint64>::min();
        QTest::newRow("unsigned past int64 max is none, not wrapped") << J([9223372036854775808]) << false << qint64(0);
        QTest::newRow("uint64 max is none") << J([18446744073709551615]) << false << qint64(0);
        QTest::newRow("text") << J(["8443"]) << true << qint64(8443);
        QTest::newRow("text with spaces") << J([" 80 "]) << true << qint64(80);
        QTest::newRow("text past int64 is none") << J(["9223372036854775808"]) << false << qint64(0);
        QTest::newRow("text not a number") << J(["80a"]) << false << qint64(0);
        QTest::newRow("real is none") << J([443.0]) << false << qint64(0);
        QTest::newRow("null is none") << J([null]) << false << qint64(0);
        QTest::newRow("boolean is none") << J([true]) << false << qint64(0);
    }
    void lenientIntegerEdgeValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const auto n = lenientInteger(parseJson(text).at(0));
        QCOMPARE(n.has_value(), present);
        if (present)
            QCOMPARE(*n, value);
    }

    void lenientTextForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::newRow("string") << J(["香港 01"]) << true << QStringLiteral("香港 01");
        QTest::newRow("empty string stays") << J([""]) << true << QString();
        QTest::newRow("integer as text") << J([443]) << true << QStringLiteral("443");
        QTest::newRow("boolean as text") << J([false]) << true << QStringLiteral("false");
        QTest::newRow("list as its JSON") << J([["a",1]]) << true << QStringLiteral("[\"a\",1]");
        QTest::newRow("null is none") << J([null]) << false << QString();
    }
    void lenientTextForms()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, present);
        QFETCH(QString, value);
        const auto t = lenientText(parseJson(text).at(0));
        QCOMPARE(t.has_value(), present);
        if (present)
            QCOMPARE(*t, value);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
