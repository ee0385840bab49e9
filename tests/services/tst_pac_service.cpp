/*
 * Checks PacService's proxy auto-config output by running each generated script in a JavaScript
 * engine and comparing its decision for sample hosts, along with the exact script text, the
 * built-in domain list and the list file parser. Each test generates or builds a script, then
 * passes it to decide(), which loads it with a minimal isPlainHostName helper and calls
 * FindProxyForURL. List files are written into a temporary directory per test. Coroutine parse and
 * build calls are run to completion through await(). Standard paths are switched to test mode
 * before any test runs.
 */
#include <QtTest>

#include <QJSEngine>
#include <QTemporaryDir>

#include "services/pac_service.h"
#include "support/run_task.h"

namespace {

// Evaluates FindProxyForURL the way a browser's PAC runner would, with the one
// helper function the script uses.
QString decide(const QString &script, const QString &host)
{
    // A fresh engine for each call, so no global from one script, such as a replaced
    // FindProxyForURL, carries over into the next decision.
    QJSEngine engine;
    // Defined before the script is loaded so the script's first check can call it; a host with no
    // dot at all counts as plain.
    engine.evaluate(QStringLiteral("function isPlainHostName(h) { return h.indexOf('.') < 0; }"));
    const QJSValue loaded = engine.evaluate(script);
    // A syntax error in the generated text comes back as a SCRIPT ERROR string, so a QCOMPARE
    // against kProxy or kDirect fails and shows the engine's message.
    if (loaded.isError())
        return QStringLiteral("SCRIPT ERROR: ") + loaded.toString();
    const QJSValue result = engine.globalObject()
                                .property(QStringLiteral("FindProxyForURL"))
                                .call({QStringLiteral("http://%1/").arg(host), host});
    // A normal result is compared in its string form, which is what kProxy and kDirect hold.
    return result.isError() ? QStringLiteral("CALL ERROR: ") + result.toString() : result.toString();
}

// Must match the return string written into the script byte for byte, including the DIRECT
// fallback after the semicolon.
const QString kProxy = QStringLiteral("PROXY 127.0.0.1:10808; DIRECT");
const QString kDirect = QStringLiteral("DIRECT");

// A failed open is not reported; the path is returned anyway, and parsing it would then see a
// missing file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Blocks until the coroutine finishes through runTask, so test bodies can compare the task's value
// directly.
template <typename T> T await(QCoro::Task<T> task) { return runTask(std::move(task)); }

} // namespace

class TestPacService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void builtinList()
    {
        // Pins the list at 78 entries; the second check builds a set from the same list, so equal
        // sizes mean no entry repeats.
        QCOMPARE(PacService::builtinProxyDomains().size(), 78);
        QCOMPARE(
            QSet<QString>(PacService::builtinProxyDomains().begin(), PacService::builtinProxyDomains().end()).size(),
            78);
    }

    void exactScriptText()
    {
        // One direct and one custom proxy entry, so the expected text shows both objects with
        // their exact separators.
        const QString script = PacService::generatePac({QStringLiteral("d.example")}, {QStringLiteral("p.example")});
        QString p = QStringLiteral("var P = {\n");
        // Built-in domains come first, in the list's own order, each followed by a comma.
        for (const QString &d : PacService::builtinProxyDomains())
            p += QStringLiteral("  \"%1\":1,\n").arg(d);
        // The last P entry, here the custom one, has no trailing comma, and D follows P.
        p += QStringLiteral("  \"p.example\":1\n};\nvar D = {\n  \"d.example\":1\n};");
        // The loop runs five times: once for the host itself and at most four times for a parent
        // suffix, each pass dropping the label before the first dot.
        const QString expected =
            p + QStringLiteral("\n\nfunction FindProxyForURL(url, host) {\n"
                               "  if (isPlainHostName(host) || host === \"localhost\") return \"DIRECT\";\n"
                               "  if (/^[0-9.]+$/.test(host)) return \"DIRECT\";\n"
                               "  if (/^[0-9a-fA-F:]+$/.test(host)) return \"DIRECT\";\n"
                               "  var h = host;\n"
                               "  for (var i = 0; i < 5; i++) {\n"
                               "    if (D[h]) return \"DIRECT\";\n"
                               "    if (P[h]) return \"PROXY 127.0.0.1:10808; DIRECT\";\n"
                               "    var dot = h.indexOf(\".\");\n"
                               "    if (dot < 0) break;\n"
                               "    h = h.substring(dot + 1);\n"
                               "  }\n"
                               "  return \"DIRECT\";\n"
                               "}\n");
        QCOMPARE(script, expected);
    }

    void withoutDirectEntries()
    {
        // With no direct entries, the D object and its lookup are left out altogether, while
        // built-in domains still go through the proxy.
        const QString script = PacService::generatePac({}, {});
        QVERIFY(!script.contains(QLatin1String("var D")));
        QVERIFY(!script.contains(QLatin1String("D[h]")));
        QCOMPARE(decide(script, QStringLiteral("www.youtube.com")), kProxy);
    }

    // Entries are only ever validated lower-case ASCII host names, so nothing
    // from a list, a subscription or a rule can change the script's code.
    void decisions_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain name") << "intranet" << kDirect;
        QTest::newRow("localhost") << "localhost" << kDirect;
        QTest::newRow("ipv4") << "142.250.0.1" << kDirect;
        QTest::newRow("ipv6") << "2001:db8::1" << kDirect;
        QTest::newRow("builtin itself") << "google.com" << kProxy;
        // Trace: the host and three shorter suffixes miss, and the built-in domain itself is
        // reached on the fifth and last pass, after four labels are dropped.
        QTest::newRow("four levels below") << "a.b.c.d.google.com" << kProxy;
        // With five labels above the built-in domain, the loop stops one suffix short of it and
        // falls through to DIRECT.
        QTest::newRow("five levels below") << "a.b.c.d.e.google.com" << kDirect;
        // The host is itself a direct entry, and D is checked before P at each level, so its
        // built-in parent is never consulted.
        QTest::newRow("direct before proxy") << "mail.youtube.com" << kDirect;
        QTest::newRow("direct covers subdomains") << "x.mail.youtube.com" << kDirect;
        // The direct entry is a child of this host, not a parent, so climbing reaches only the
        // built-in parent in P.
        QTest::newRow("proxy parent of direct") << "www.youtube.com" << kProxy;
        // Matches the padded, mixed-case custom entry, which must be trimmed and lower-cased
        // before it is written.
        QTest::newRow("custom trimmed lower-case") << "api.custom.example" << kProxy;
        // The Unicode custom entry is expected in the script in this ASCII form.
        QTest::newRow("international name") << "xn--bcher-kva.de" << kProxy;
        QTest::newRow("unlisted") << "www.baidu.com" << kDirect;
        // The entry carrying quotes and code is dropped whole, so neither its host nor its code
        // reaches the script.
        QTest::newRow("hostile entry not written") << "evil.example" << kDirect;
        QTest::newRow("entry with newline not written") << "nl.example" << kDirect;
        QTest::newRow("valid neighbour of hostile") << "fine.example" << kProxy;
    }
    void decisions()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);
        // The direct list has one entry. The custom list mixes a padded valid name, a Unicode
        // name, a CIDR range, two entries that would break out of the object literal, a valid name
        // and an empty string.
        const QString script = PacService::generatePac(
            {QStringLiteral("mail.youtube.com")},
            {QStringLiteral("  Custom.EXAMPLE  "), QStringLiteral("bücher.de"), QStringLiteral("10.0.0.0/8"),
             QStringLiteral("evil.example\":1};FindProxyForURL=function(){return \"PROXY 6.6.6.6:80\"};var Q={\"a"),
             QStringLiteral("nl.example\n}"), QStringLiteral("fine.example"), QString()});
        // The hostile entry's proxy address and the range must be absent from the text itself, not
        // merely without effect.
        QVERIFY(!script.contains(QLatin1String("6.6.6.6")));
        QVERIFY(!script.contains(QLatin1String("10.0.0.0/8")));
        QCOMPARE(decide(script, host), expected);
    }

    // D is asked first at every level, so a direct entry equal to a built-in
    // proxy domain makes that domain and its subdomains direct.
    void directOverridesBuiltin()
    {
        const QString script = PacService::generatePac({QStringLiteral("github.com")}, {});
        QCOMPARE(decide(script, QStringLiteral("github.com")), kDirect);
        QCOMPARE(decide(script, QStringLiteral("api.github.com")), kDirect);
        // Only the overridden domain changes; another built-in domain still goes through the
        // proxy.
        QCOMPARE(decide(script, QStringLiteral("gitlab.com")), kProxy);
    }

    void parseProxyTxt()
    {
        QTemporaryDir dir;
        // Both quote styles are taken, and the '+.' prefix is removed and case lowered. A name
        // without a dot, an empty name after '+.', a comment line, an unquoted entry and an
        // unterminated quote each yield nothing.
        const QString path = writeFile(dir, QStringLiteral("pac-proxy.txt"),
                                       "payload:\n"
                                       "  - '+.Google.COM'\n"
                                       "  - \"plain.example\"\n"
                                       "  - 'nodot'\n"
                                       "  - '+.'\n"
                                       "  - 'dup.example'\n"
                                       "  - 'dup.example'\n"
                                       "# comment\n"
                                       "  - unquoted.example\n"
                                       "  - 'half.example\n");
        // The logged count includes the repeated entry: 4 names come out of this file because
        // duplicates are kept, not merged.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("[pac] parseProxyTxt: 4 domains from ") + path));
        QCOMPARE(await(PacService::parseProxyTxt(path)),
                 QStringList({"google.com", "plain.example", "dup.example", "dup.example"}));
        // A missing file gives an empty list rather than a failure.
        QCOMPARE(await(PacService::parseProxyTxt(dir.filePath(QStringLiteral("missing.txt")))), QStringList());
    }

    void listNotUtf8()
    {
        QTemporaryDir dir;
        const QString path =
            writeFile(dir, QStringLiteral("bad.txt"), "payload:\n  - 'a.example'\n  - '\xff\xfe.example'\n");
        // One byte sequence that is not UTF-8 discards the whole file, including the valid
        // a.example before it.
        QCOMPARE(await(PacService::parseProxyTxt(path)), QStringList());
        // The script is still built from the other sources.
        const QString script = await(PacService::buildPacContent({}, {QStringLiteral("c.example")}, path, {}));
        QCOMPARE(decide(script, QStringLiteral("c.example")), kProxy);
        // a.example came only from the rejected file, so it falls to the DIRECT default.
        QCOMPARE(decide(script, QStringLiteral("a.example")), kDirect);
    }

    void buildFromAllSources()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("pac-proxy.txt"), "payload:\n  - '+.file.example'\n");
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("[pac] parseProxyTxt: 1 domains from ") + path));
        // The expected totals add up as 78 built-in + 1 from the file + 2 from the subscription +
        // 2 custom = 83.
        QTest::ignoreMessage(QtDebugMsg, "[pac] PAC built: 83 proxy domains (builtin:78 + file:1 + sub:2 + custom:2)");
        // Of the subscription entries, only .sub.example and other.example are host names, which
        // matches the subscription count of 2; a.sub.example proxying shows the leading dot still
        // gives a suffix match.
        const QString script = await(
            PacService::buildPacContent({QStringLiteral("direct.file.example")},
                                        {QStringLiteral("Custom.Example"), QStringLiteral("1.2.3.0/24")}, path,
                                        {QStringLiteral(".sub.example"), QStringLiteral("KEYWORD:word"),
                                         QStringLiteral("5.6.7.0/24"), QStringLiteral("other.example"), QString()}));
        QCOMPARE(decide(script, QStringLiteral("www.file.example")), kProxy);
        QCOMPARE(decide(script, QStringLiteral("direct.file.example")), kDirect);
        QCOMPARE(decide(script, QStringLiteral("a.sub.example")), kProxy);
        QCOMPARE(decide(script, QStringLiteral("other.example")), kProxy);
        QCOMPARE(decide(script, QStringLiteral("custom.example")), kProxy);
        // A keyword rule does not become a substring match: a host containing the word stays
        // direct, and the word never appears in the script.
        QCOMPARE(decide(script, QStringLiteral("word.example")), kDirect);
        QVERIFY(!script.contains(QLatin1String("word")));
    }

    void shippedListParses()
    {
        // The synchronous parser reads the list bundled as a Qt resource, which must yield more
        // than 10000 names.
        const QStringList domains = PacService::parseProxyTxtSync(QStringLiteral(":/assets/rule_sets/proxy.txt"));
        QVERIFY(domains.size() > 10000);
        const QString script = PacService::generatePac({}, domains);
        // A name from the middle of the list, so the check does not depend only on the first or
        // last P entries.
        QCOMPARE(decide(script, domains.at(domains.size() / 2)), kProxy);
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPacService)
#include "tst_pac_service.moc"
