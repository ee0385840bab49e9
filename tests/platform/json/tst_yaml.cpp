/*
 * Checks the conversion of YAML text to a JSON tree. Table-driven slots feed YAML inputs through
 * QFETCH. Some are converted under each scalar policy and compared with expected JSON text. Others
 * must be refused with an error whose text contains a given fragment, under chosen byte caps.
 * Further slots cover inclusive limits, the conversion that keeps the written text under named
 * keys, and that both policies build trees of the same shape. The two helpers in the anonymous
 * namespace build the oversized and deeply nested inputs.
 */
#include <QtTest>

#include "platform/json/yaml.h"
#include "support/json_compare.h"

// YAML arrives from outside (subscriptions), so besides the scalar policies
// the caps matter: size, alias expansion and nesting must be refused with a
// clear error rather than exhausting memory or the stack.

// The JSON texts below are compared as written, spaces and all: clang-format
// must not respace what J() quotes.
// clang-format off
#define J(...) QByteArray(#__VA_ARGS__)

// Registers the policy enum with the meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(YamlScalarPolicy)

namespace {

// Builds ten anchored lists a0 to a9: a0 holds ten scalars, and each later list holds ten aliases
// to the one before. Expanded, a_i holds 10^(i+1) scalars, so a6 alone would be ten million, far
// past the two-million node cap, while the text stays about ten short lines.
QByteArray billionLaughs()
{
    QByteArray doc = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= 9; ++i) {
        QByteArray refs;
        // The first reference has no leading comma; for i = 1 this gives "*a0, *a0, ..." ten
        // times.
        for (int j = 0; j < 10; ++j)
            refs += (j ? ", *a" : "*a") + QByteArray::number(i - 1);
        doc += "a" + QByteArray::number(i) + ": &a" + QByteArray::number(i) + " [" + refs + "]\n";
    }
    return doc;
}

// Gives a flow sequence nested depth levels deep with an empty innermost list; for example,
// flowNesting(2) is "[[]]".
QByteArray flowNesting(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class TestYaml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row gives YAML input, the policy, and the expected JSON written inline.
    void convert_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<YamlScalarPolicy>("policy");
        QTest::addColumn<QByteArray>("json");
        const auto Typed = YamlScalarPolicy::Typed;
        const auto Text = YamlScalarPolicy::Text;
        // A single flow list is shared by the Typed and Text rows, so each position shows how the
        // two policies differ on the same spelling.
        const QByteArray scalars = "[~, null, Null, NULL, true, False, TRUE, yes, 0x1F, 0o17, 012345, "
                                   "-42, +7, 1e3, -2.5, .5, 1., '12', \"true\", '~', .inf, .NaN, 1_000, "
                                   "9223372036854775807, 9223372036854775808, -9223372036854775808, 0x, 1e]";
        // Under Typed, 0x1F gives 31, 0o17 gives 15 and 012345 gives 12345. 1e3 becomes the real
        // 1000.0. 9223372036854775808, one past the int64 maximum, stays text, while
        // -9223372036854775808 fits. yes, .inf, 1_000 and the malformed 0x and 1e stay strings.
        QTest::newRow("typed core-schema scalars") << scalars << Typed
            << J([null,null,null,null,true,false,true,"yes",31,15,12345,-42,7,1000.0,-2.5,0.5,1.0,
                  "12","true","~",".inf",".NaN","1_000",9223372036854775807,"9223372036854775808",
                  -9223372036854775808,"0x","1e"]);
        // Under Text every scalar becomes a string with its spelling, even ~ and null. Only the
        // quotes around '12' and "true" are dropped.
        QTest::newRow("text keeps every scalar as written") << scalars << Text
            << J(["~","null","Null","NULL","true","False","TRUE","yes","0x1F","0o17","012345",
                  "-42","+7","1e3","-2.5",".5","1.","12","true","~",".inf",".NaN","1_000",
                  "9223372036854775807","9223372036854775808","-9223372036854775808","0x","1e"]);
        // An empty value ("empty:") is null under Typed, but the empty string under Text.
        const QByteArray block = "password: 012345\nname: ~\nempty:\nnext: null\nquoted: '012345'\nport: 443\n";
        QTest::newRow("block mapping typed") << block << Typed
            << J({"password":12345,"name":null,"empty":null,"next":null,"quoted":"012345","port":443});
        QTest::newRow("block mapping text") << block << Text
            << J({"password":"012345","name":"~","empty":"","next":"null","quoted":"012345","port":"443"});
        // The empty value of b nests under a, and the following keys spelled null and ~ remain
        // ordinary text keys under Text.
        QTest::newRow("empty value before a null-word key") << QByteArray("a:\n  b:\nnull: 1\n~: [x, ~]\n") << Text
            << J({"a":{"b":""},"null":"1","~":["x","~"]});
        // A dash with nothing after it gives "" under Text, and the alias *x repeats its anchor's
        // spelling "null".
        QTest::newRow("empty sequence entries") << QByteArray("- \n- ~\n-\n- &x null\n- *x\n") << Text
            << J(["","~","","null","null"]);
        QTest::newRow("key order kept") << QByteArray("z: 1\na: 2\nm: {y: 1, b: 2}\n") << Typed
            << J({"z":1,"a":2,"m":{"y":1,"b":2}});
        // Each alias expands into a full copy of the anchored node wherever it appears, including
        // inside a flow list.
        QTest::newRow("anchors and aliases") << QByteArray("base: &b {x: 1, y: [a, b]}\ncopy: *b\nlist: [*b, &s str, *s]\n") << Typed
            << J({"base":{"x":1,"y":["a","b"]},"copy":{"x":1,"y":["a","b"]},"list":[{"x":1,"y":["a","b"]},"str","str"]});
        QTest::newRow("alias keeps the text form") << QByteArray("a: &n 012345\nb: *n\n") << Text
            << J({"a":"012345","b":"012345"});
        // "<<" is not merged into the mapping; it stays a key whose value is the aliased mapping.
        QTest::newRow("merge key is an ordinary key") << QByteArray("a: &x {p: 1}\nb:\n  <<: *x\n  q: 2\n") << Typed
            << J({"a":{"p":1},"b":{"<<":{"p":1},"q":2}});
        // The later value 3 replaces 1, but a keeps its place before b.
        QTest::newRow("duplicate key: last wins, first position") << QByteArray("a: 1\nb: 2\na: 3\n") << Typed
            << J({"a":3,"b":2});
        // The literal block keeps its final newline. The folded block with "-" joins lines with a
        // space and drops it. Escapes in double quotes are decoded, and '' in single quotes
        // becomes '.
        QTest::newRow("block and quoted scalars") << QByteArray("lit: |\n  line1\n  line2\nfold: >-\n  a\n  b\ndq: \"t\\u00e9\\n\"\nsq: 'it''s'\n") << Typed
            << J({"lit":"line1\nline2\n","fold":"a b","dq":"t\u00e9\n","sq":"it's"});
        // Both the standard !!str tag and an unknown tag keep the scalar as text even under Typed.
        QTest::newRow("tagged scalars stay text") << QByteArray("a: !!str 12\nb: !custom true\n") << Typed
            << J({"a":"12","b":"true"});
        QTest::newRow("numeric key kept as text under Text") << QByteArray("80: http\ntrue: x\n") << Text
            << J({"80":"http","true":"x"});
        // Quoting makes the key text; the unquoted 80 under Typed is refused in refused_data.
        QTest::newRow("quoted numeric key under Typed") << QByteArray("'80': http\n") << Typed
            << J({"80":"http"});
        // The byte order mark is dropped and the UTF-8 bytes pass unchanged. The expected JSON is
        // given as raw bytes, not through J().
        QTest::newRow("BOM and non-ASCII before a null word")
            << QByteArray("\xEF\xBB\xBFname: \xE9\xA6\x99\xE6\xB8\xAF 01\nk: ~\n") << Text
            << QByteArray("{\"name\":\"\xE9\xA6\x99\xE6\xB8\xAF 01\",\"k\":\"~\"}");
        // A document that is one scalar converts to a bare JSON value instead of an object or
        // array.
        QTest::newRow("single scalar document") << QByteArray("42\n") << Typed << J(42);
        QTest::newRow("single text document") << QByteArray("hello world") << Typed << J("hello world");
        // Empty input and comment-only input both give JSON null.
        QTest::newRow("empty text") << QByteArray() << Typed << J(null);
        QTest::newRow("comments only") << QByteArray("# nothing\n\n  \n") << Text << J(null);
        QTest::newRow("explicit document markers") << QByteArray("---\na: 1\n...\n") << Typed << J({"a":1});
        // 256 levels is accepted; refused_data's deep row fails at column 257, the first bracket
        // past this cap.
        QTest::newRow("nesting at the cap") << flowNesting(256) << Typed
            << flowNesting(256);
        // The second &x replaces the first, so *x copies [2].
        QTest::newRow("anchor defined again: the alias takes the latest")
            << QByteArray("a: &x 1\nb: &x [2]\nc: *x\n") << Typed << J({"a":1,"b":[2],"c":[2]});
    }
    // Both sides go through dumpJson, so key order and number kinds must match exactly.
    void convert()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(YamlScalarPolicy, policy);
        QFETCH(QByteArray, json);
        // Compared as text so 1000 and 1000.0 stay different.
        QCOMPARE(dumpJson(yamlToJson(yaml, policy)), dumpJson(parseJson(json)));
    }

    // d holds the default limits, so each row changes only the byte cap it is about. The message
    // is a fragment matched with contains.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<YamlScalarPolicy>("policy");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<qsizetype>("maxTextBytes");
        QTest::addColumn<QString>("message");
        const auto Typed = YamlScalarPolicy::Typed;
        const auto Text = YamlScalarPolicy::Text;
        const YamlLimits d;
        QTest::newRow("billion laughs") << billionLaughs() << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML document too large after alias expansion (more than 2000000 nodes)");
        QTest::newRow("billion laughs as text") << billionLaughs() << Text << d.maxBytes << d.maxTextBytes
            << QStringLiteral("more than 2000000 nodes");
        // One 1000-byte anchored scalar is referenced 100 times. Expanded, that is at least 100000
        // bytes against a 50000 cap, although the input is under 1.5 KB.
        QByteArray longText = "a: &a " + QByteArray(1000, 'x') + "\nb: [" + QByteArray("*a, ").repeated(99) + "*a]\n";
        QTest::newRow("long anchored text repeated") << longText << Typed << d.maxBytes << qsizetype(50000)
            << QStringLiteral("more than 50000 bytes of text");
        // 101 bytes against a cap of 100; the message reports both numbers.
        QTest::newRow("oversize input") << QByteArray(101, 'a') << Typed << qsizetype(100) << d.maxTextBytes
            << QStringLiteral("YAML input too large (101 bytes, limit 100)");
        QTest::newRow("deep flow nesting") << flowNesting(100000) << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML nesting too deep (more than 256 levels) at line 1, column 257");
        // 300 "- " prefixes give 300 levels of block sequences.
        QByteArray blockDeep = QByteArray("- ").repeated(300) + "x\n";
        QTest::newRow("deep block nesting") << blockDeep << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML nesting too deep");
        // The anchor holds 200 levels and the alias sits under 100 more. Each part is under 256,
        // but together they make 300.
        QByteArray aliasDeep = "a: &a " + flowNesting(200) + "\nb: " + QByteArray(100, '[') + "*a" + QByteArray(100, ']') + "\n";
        QTest::newRow("deep through an alias") << aliasDeep << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML nesting too deep");
        // Column 11 is where *x starts inside the list that the same anchor names.
        QTest::newRow("alias inside its own anchor") << QByteArray("a: &x [1, *x]\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML alias refers to a node that contains it at line 1, column 11");
        // The second &x is being defined when *x inside it is read. The alias is refused as
        // self-containing at column 8 rather than taking the earlier 1.
        QTest::newRow("alias inside its anchor defined again") << QByteArray("a: &x 1\nb: &x [*x]\n") << Typed
            << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML alias refers to a node that contains it at line 2, column 8");
        // An alias with no anchor is reported as a syntax error at its own position.
        QTest::newRow("unknown alias") << QByteArray("a: *nope\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML syntax error at line 1, column 4");
        QTest::newRow("several documents") << QByteArray("a: 1\n---\nb: 2\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML text holds more than one document at line 2, column 1");
        // Unquoted 80 is an integer under Typed, so it is refused as a key at its line and column.
        QTest::newRow("numeric key under Typed") << QByteArray("ok: 1\n80: http\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML mapping key is not text (integer) at line 2, column 1");
        QTest::newRow("null key under Typed") << QByteArray("~: x\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML mapping key is not text (null)");
        // A complex "?" key holding a sequence is refused under both policies; this row uses Text.
        QTest::newRow("sequence key") << QByteArray("? [a, b]\n: v\n") << Text << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML mapping key is not text (array)");
        QTest::newRow("unclosed flow sequence") << QByteArray("proxies: [a, b\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML syntax error at line");
        QTest::newRow("nested plain mapping on one line") << QByteArray("a: b: c\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML syntax error at line 1");
        QTest::newRow("bad indentation") << QByteArray("a:\n  - x\n - y\n") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML syntax error at line");
        QTest::newRow("JSON-like garbage") << QByteArray("{\"a\": [1, 2}") << Typed << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML syntax error at line");
        QTest::newRow("sequence then mapping") << QByteArray("- a\nb: c\n") << Text << d.maxBytes << d.maxTextBytes
            << QStringLiteral("YAML syntax error at line");
    }
    // Only the two byte caps come from the row; node and depth limits stay at their defaults.
    void refused()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(YamlScalarPolicy, policy);
        QFETCH(qsizetype, maxBytes);
        QFETCH(qsizetype, maxTextBytes);
        QFETCH(QString, message);
        YamlLimits limits;
        limits.maxBytes = maxBytes;
        limits.maxTextBytes = maxTextBytes;
        try {
            const Json j = yamlToJson(yaml, policy, limits);
            QFAIL(qPrintable(QStringLiteral("no error; got ") + QString::fromUtf8(dumpJson(j).left(200))));
        } catch (const YamlError &e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(what.contains(message), qPrintable(what));
        }
    }

    // The seven-byte input passes a maxBytes of 8.
    void limitsAreInclusive()
    {
        YamlLimits limits;
        limits.maxBytes = 8;
        QCOMPARE(dumpJson(yamlToJson("a: 1234", YamlScalarPolicy::Typed, limits)), J({"a":1234}));
        // Exactly maxNodes nodes: the mapping, one key and one value.
        limits.maxNodes = 3;
        // "a: 1" is three nodes, exactly the cap. "[1, 2, 3]" is the sequence plus three items,
        // four nodes, one past it.
        QCOMPARE(dumpJson(yamlToJson("a: 1", YamlScalarPolicy::Typed, limits)), J({"a":1}));
        QVERIFY_THROWS_EXCEPTION(YamlError, yamlToJson("[1, 2, 3]", YamlScalarPolicy::Typed, limits));
    }

    // The keys that keep text are password, name, sni, tls and host, as set in keepingText. Values
    // under any other key are read as under Typed, so port 0443 gives 443.
    void keepingText_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("named keys keep numbers and booleans as written")
            << QByteArray("password: 012345\nname: 2024\nsni: 1e3\ntls: True\nport: 0443\nudp: true\n")
            << J({"password":"012345","name":"2024","sni":"1e3","tls":"True","port":443,"udp":true});
        QTest::newRow("null stays null, text stays text")
            << QByteArray("password: ~\nname:\nsni: null\nhost: 'x'\ntls: \"1\"\n")
            << J({"password":null,"name":null,"sni":null,"host":"x","tls":"1"});
        // The rule applies at every depth; other keeps 0x1F as 31 beside password's "0x1F".
        QTest::newRow("at any depth, keys themselves untouched")
            << QByteArray("proxies:\n  - {name: 7, port: 7, opts: {password: 0x1F, other: 0x1F}}\n")
            << J({"proxies":[{"name":"7","port":7,"opts":{"password":"0x1F","other":31}}]});
        // A container under a named key is converted as usual, but a named key inside it still
        // keeps its text (name: 3 gives "3").
        QTest::newRow("a list or mapping under a named key is converted as usual")
            << QByteArray("name: [1, true]\npassword: {a: 2, name: 3}\n")
            << J({"name":[1,true],"password":{"a":2,"name":"3"}});
        // The same anchored 0080 gives 80 under port and "0080" under password. An alias takes the
        // rule of the key it stands under, not of its anchor's key.
        QTest::newRow("an alias follows the key it stands under")
            << QByteArray("port: &p 0080\npassword: *p\nsni: &s 010\nother: *s\n")
            << J({"port":80,"password":"0080","sni":"010","other":10});
        // Both copies of the mapping follow the rules of their own inner keys, name and port.
        QTest::newRow("an aliased mapping keeps what its own keys ask for")
            << QByteArray("a: &m {name: 01, port: 01}\nb: *m\n")
            << J({"a":{"name":"01","port":1},"b":{"name":"01","port":1}});
        QTest::newRow("tagged and quoted scalars as under Typed")
            << QByteArray("name: !!str 5\npassword: \"5\"\n") << J({"name":"5","password":"5"});
    }
    void keepingText()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QByteArray, json);
        const std::vector<std::string> keys = {"password", "name", "sni", "tls", "host"};
        QCOMPARE(dumpJson(yamlToJsonKeepingText(yaml, keys)), dumpJson(parseJson(json)));
    }

    // The limits and refusals are those of the other conversions.
    void keepingTextKeepsTheLimits()
    {
        // Naming the billion-laughs anchors as text-keeping keys does not lift the node cap.
        const std::vector<std::string> keys = {"lol", "a0"};
        QVERIFY_THROWS_EXCEPTION(YamlError, yamlToJsonKeepingText(billionLaughs(), keys));
        QVERIFY_THROWS_EXCEPTION(YamlError, yamlToJsonKeepingText(flowNesting(1000), keys));
        // A numeric key is refused as under Typed, even in this conversion.
        QVERIFY_THROWS_EXCEPTION(YamlError, yamlToJsonKeepingText("80: x\n", keys));
        YamlLimits limits;
        limits.maxBytes = 10;
        // The 17-byte input is over a cap of 10.
        QVERIFY_THROWS_EXCEPTION(YamlError, yamlToJsonKeepingText("password: 012345\n", keys, limits));
        limits = {};
        limits.maxTextBytes = 100;
        // The two aliases alone expand to 120 bytes of text, over the cap of 100.
        const QByteArray longText = "a0: &a " + QByteArray(60, '1') + "\nb: [*a, *a]\n";
        QVERIFY_THROWS_EXCEPTION(YamlError, yamlToJsonKeepingText(longText, keys, limits));
    }

    // Both policies give the same shape, so a caller can read a field's kind
    // from one tree and its written text from the other.
    void policiesGiveTheSameShape()
    {
        // One entry is flow and one is block. The quoted port '443' and the name 001 show how
        // scalars differ between the two trees.
        const QByteArray doc = "proxies:\n"
                               "  - {name: 001, type: ss, server: a.example, port: 8388, password: 012345, udp: true}\n"
                               "  - name: \"香港\"\n    type: vmess\n    port: '443'\n    alterId: 0\n"
                               "rules:\n  - DOMAIN-SUFFIX,example.com,DIRECT\n";
        const Json typed = yamlToJson(doc, YamlScalarPolicy::Typed);
        const Json text = yamlToJson(doc, YamlScalarPolicy::Text);
        QCOMPARE(typed["proxies"][0]["password"], Json(12345));
        QCOMPARE(text["proxies"][0]["password"], Json("012345"));
        QCOMPARE(typed["proxies"][0]["udp"], Json(true));
        // Quoting keeps '443' a string even under Typed.
        QCOMPARE(typed["proxies"][1]["port"], Json("443"));
        QCOMPARE(toQString(typed["proxies"][1]["name"]), QStringLiteral("香港"));
        // The lambda takes itself as its first argument so it can recurse without naming itself.
        // Scalars are not compared by value; they pass when the container and size checks agree.
        const auto sameShape = [](const auto &self, const Json &a, const Json &b) -> bool {
            if (a.is_object() != b.is_object() || a.is_array() != b.is_array() || a.size() != b.size())
                return false;
            if (a.is_object()) {
                // ib advances in step with ia; the sizes already match, so it stays in range and
                // keys are compared by position.
                auto ib = b.begin();
                for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
                    if (ia.key() != ib.key() || !self(self, ia.value(), ib.value()))
                        return false;
            } else if (a.is_array()) {
                for (std::size_t i = 0; i < a.size(); ++i)
                    if (!self(self, a[i], b[i]))
                        return false;
            }
            return true;
        };
        QVERIFY(sameShape(sameShape, typed, text));
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestYaml)
#include "tst_yaml.moc"
