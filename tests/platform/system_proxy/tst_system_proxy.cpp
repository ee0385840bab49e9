/*
 * Checks the two system proxy back ends by the exact argument lists they hand a command runner.
 * The registry back end drives reg.exe under the per-user internet settings key, and the gsettings
 * back end drives gsettings. Most tests queue results on a recording runner, or give it a default
 * result, so a command can fail to start, exit non-zero or print query output. They then compare
 * the recorded command lines in order. The last test puts a fake gsettings first on PATH, runs the
 * default back end through a real process runner, and reads the fake's JSON store and log.
 */
#include "platform/process/command_runner.h"
#include "platform/system_proxy/gsettings_system_proxy.h"
#include "platform/system_proxy/reg_system_proxy.h"
#include "support/recording_command_runner.h"
#include "support/run_task.h"
#include "support/test_process.h"

#include <QDir>
#include <QFile>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QTest>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

namespace {
const QString kReg = QStringLiteral("C:\\Windows\\System32\\reg.exe");
const QString kKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
// The bypass list in the registry's semicolon form: loopback, 10.*, 192.168.*, each block from
// 172.16 to 172.31, then <local>. gsettingsIgnoreHosts checks how it turns into ignore-hosts
// entries.
const QString kBypass =
    QStringLiteral("127.*;10.*;192.168.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
                   "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;<local>");
const QString kGsettings = QStringLiteral("/usr/bin/gsettings");

// Puts the reg.exe path in front, so an expected entry matches a recorded command line whose first
// element is the program.
QStringList reg(const QStringList &arguments) { return QStringList{kReg} + arguments; }

// The four commands setHttpProxy must issue, in this order: delete the PAC URL, enable the proxy,
// set the server, write the override list. regStartFailureSkipsTheRest takes the first three of
// these.
QList<QStringList> regHttpCommands()
{
    return {reg({"delete", kKey, "/v", "AutoConfigURL", "/f"}),
            reg({"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"}),
            reg({"add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:10808", "/f"}),
            reg({"add", kKey, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", kBypass, "/f"})};
}

// Whether a task fails with SystemProxyError (waitFor alone does not return
// when the task throws).
QCoro::Task<bool> failsWithProxyError(QCoro::Task<void> task)
{
    // Only SystemProxyError turns into true; a task that completes normally yields false.
    try {
        co_await std::move(task);
    } catch (const SystemProxyError &) {
        co_return true;
    }
    co_return false;
}

// Runs the wrapper to completion, so a test can assert the throw as a plain bool.
bool throwsProxyError(QCoro::Task<void> task) { return runTask(failsWithProxyError(std::move(task))); }

// A result with the given standard output and exit code; every other field keeps its default.
CommandResult output(const QByteArray &text, int exitCode = 0)
{
    CommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = text;
    return result;
}
} // namespace

class TestSystemProxy : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths away from the user's real folders for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void regCommands_data();
    void regCommands();
    void regStartFailureSkipsTheRest();
    void regFailedCommandStillCountsAsDone();
    void regReadBack_data();
    void regReadBack();

    void gsettingsCommands();
    void gsettingsMissingSchemaDoesNothing();
    void gsettingsIgnoreHosts();
    void gsettingsThroughFakeProgramOnPath();
};

// Each row names the operation regCommands dispatches on and the full command list it must record.
// pac turns ProxyEnable off before writing AutoConfigURL, off writes only ProxyEnable=0, and unpac
// only deletes AutoConfigURL.
void TestSystemProxy::regCommands_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::newRow("http proxy") << "http" << regHttpCommands();
    QTest::newRow("pac") << "pac"
                         << QList<QStringList>{
                                reg({"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"}),
                                reg({"add", kKey, "/v", "AutoConfigURL", "/t", "REG_SZ", "/d",
                                     "http://127.0.0.1:17890/proxy.pac", "/f"})};
    QTest::newRow("proxy off") << "off"
                               << QList<QStringList>{
                                      reg({"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"})};
    QTest::newRow("remove pac") << "unpac" << QList<QStringList>{reg({"delete", kKey, "/v", "AutoConfigURL", "/f"})};
}

void TestSystemProxy::regCommands()
{
    QFETCH(QString, operation);
    QFETCH(QList<QStringList>, expected);
    auto runner = std::make_shared<RecordingCommandRunner>();
    RegSystemProxy proxy(runner, kReg);
    // Any operation other than http, pac and off falls to removePac, so the remove pac row relies
    // on the last branch.
    if (operation == "http")
        runTask(proxy.setHttpProxy(QStringLiteral("127.0.0.1:10808"), kBypass));
    else if (operation == "pac")
        runTask(proxy.setPac(QStringLiteral("http://127.0.0.1:17890/proxy.pac")));
    else if (operation == "off")
        runTask(proxy.disableProxy());
    else
        runTask(proxy.removePac());
    // Compares every argument of every command in order, so an extra, missing or reordered command
    // fails.
    QCOMPARE(runner->commandLines(), expected);
}

void TestSystemProxy::regStartFailureSkipsTheRest()
{
    auto runner = std::make_shared<RecordingCommandRunner>();
    runner->enqueueFailedToStart(); // delete PAC URL: ignored
    runner->enqueueExitCode(0);     // proxy on
    runner->enqueueFailedToStart(); // proxy server: stops the sequence
    RegSystemProxy proxy(runner, kReg);
    QVERIFY(throwsProxyError(proxy.setHttpProxy(QStringLiteral("127.0.0.1:10808"), kBypass)));
    // mid(0, 3) is the delete, the enable and the server command. The start failure on the third
    // threw, so the override was never run.
    QCOMPARE(runner->commandLines(), regHttpCommands().mid(0, 3));

    // Without reg.exe nothing can run and nothing is attempted.
    auto none = std::make_shared<RecordingCommandRunner>();
    // With an empty reg path, disableProxy throws before the runner gets any command, as the empty
    // call list shows.
    RegSystemProxy missing(none, QString());
    QVERIFY(throwsProxyError(missing.disableProxy()));
    QVERIFY(none->calls().isEmpty());
}

void TestSystemProxy::regFailedCommandStillCountsAsDone()
{
    auto runner = std::make_shared<RecordingCommandRunner>();
    runner->setDefaultResult(output({}, 1)); // every command "fails" with exit code 1
    RegSystemProxy proxy(runner, kReg);
    // A command that started but exited with 1 neither stops the sequence nor throws: all four
    // commands are still issued.
    runTask(proxy.setHttpProxy(QStringLiteral("127.0.0.1:10808"), kBypass));
    QCOMPARE(runner->commandLines(), regHttpCommands());
}

// The first three columns are the raw output of the three queries, and the rest is the state they
// must parse into. An empty pac column stands for an absent AutoConfigURL. head is the key line
// reg query prints before the values, with CRLF endings.
void TestSystemProxy::regReadBack_data()
{
    QTest::addColumn<QByteArray>("enable");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("pac");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expectedServer");
    QTest::addColumn<QString>("expectedPac");
    const QByteArray head =
        "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n";
    // 0x1 parses as enabled; with no AutoConfigURL the URL reads back empty.
    QTest::newRow("our http proxy") << head + "    ProxyEnable    REG_DWORD    0x1\r\n\r\n"
                                    << head + "    ProxyServer    REG_SZ    127.0.0.1:10808\r\n\r\n"
                                    << QByteArray() << true << "127.0.0.1:10808"
                                    << "";
    // A server that is not the client's is still reported, and 0x0 next to a PAC URL reads as
    // disabled with that URL.
    QTest::newRow("pac, proxy off") << head + "    ProxyEnable    REG_DWORD    0x0\r\n"
                                    << head + "    ProxyServer    REG_SZ    proxy.corp:8080\r\n"
                                    << head + "    AutoConfigURL    REG_SZ    http://127.0.0.1:17890/proxy.pac\r\n"
                                    << false << "proxy.corp:8080"
                                    << "http://127.0.0.1:17890/proxy.pac";
}

void TestSystemProxy::regReadBack()
{
    QFETCH(QByteArray, enable);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, pac);
    auto runner = std::make_shared<RecordingCommandRunner>();
    // Results are taken in the order readCurrent queries: enable, then server, then the PAC URL.
    // Another order would hand each query another value's output.
    runner->enqueueResult(output(enable));
    runner->enqueueResult(output(server));
    // reg query of a missing value exits with 1.
    runner->enqueueResult(pac.isEmpty()
                              ? output("ERROR: The system was unable to find the specified registry key or value.", 1)
                              : output(pac));
    RegSystemProxy proxy(runner, kReg);
    const SystemProxyState state = runTask(proxy.readCurrent());
    // readable stays true even though the AutoConfigURL query exited with 1, so an absent value is
    // not taken as an unreadable registry.
    QVERIFY(state.readable);
    QTEST(state.proxyEnabled, "enabled");
    QTEST(state.proxyServer, "expectedServer");
    QTEST(state.autoConfigUrl, "expectedPac");
    // Only the first command is compared exactly, which pins down the query form of the argument
    // list.
    QCOMPARE(runner->commandLines().value(0), reg({"query", kKey, "/v", "ProxyEnable"}));
}

// setHttpProxy first runs list-keys to check the schema exists. It then clears autoconfig-url,
// sets host and port for both the http and https child schemas, writes ignore-hosts, and sets mode
// last. Values go in as GVariant text: strings quoted, the port bare.
void TestSystemProxy::gsettingsCommands()
{
    auto runner = std::make_shared<RecordingCommandRunner>();
    GsettingsSystemProxy proxy(runner, kGsettings);
    runTask(proxy.setHttpProxy(QStringLiteral("127.0.0.1:10808"), QStringLiteral("127.*;<local>")));
    const QString p = QStringLiteral("org.gnome.system.proxy");
    const QList<QStringList> http{{kGsettings, "list-keys", p},
                                  {kGsettings, "set", p, "autoconfig-url", "''"},
                                  {kGsettings, "set", p + ".http", "host", "'127.0.0.1'"},
                                  {kGsettings, "set", p + ".http", "port", "10808"},
                                  {kGsettings, "set", p + ".https", "host", "'127.0.0.1'"},
                                  {kGsettings, "set", p + ".https", "port", "10808"},
                                  {kGsettings, "set", p, "ignore-hosts", "['127.0.0.0/8', 'localhost', '::1']"},
                                  {kGsettings, "set", p, "mode", "'manual'"}};
    QCOMPARE(runner->commandLines(), http);

    // clear() only empties the record. The proxy object keeps its schema check, so no second
    // list-keys appears below.
    runner->clear();
    runTask(proxy.setPac(QStringLiteral("http://127.0.0.1:17890/proxy.pac")));
    runTask(proxy.disableProxy());
    runTask(proxy.removePac());
    // setPac sets mode 'none' before writing the URL and then 'auto'. disableProxy sets 'none'.
    // removePac reads the mode before clearing the URL; the last test shows its effect when that
    // mode is 'auto'.
    const QList<QStringList> rest{{kGsettings, "set", p, "mode", "'none'"},
                                  {kGsettings, "set", p, "autoconfig-url", "'http://127.0.0.1:17890/proxy.pac'"},
                                  {kGsettings, "set", p, "mode", "'auto'"},
                                  {kGsettings, "set", p, "mode", "'none'"},
                                  {kGsettings, "get", p, "mode"},
                                  {kGsettings, "set", p, "autoconfig-url", "''"}};
    QCOMPARE(runner->commandLines(), rest); // the schema check ran once only
}

void TestSystemProxy::gsettingsMissingSchemaDoesNothing()
{
    // An empty program path and a list-keys exit of 1 both leave the back end inert: setting does
    // nothing and readCurrent reports unreadable. With the empty path nothing runs, so the queued
    // exit code goes unused; with a path only the list-keys call is recorded.
    for (const QString &path : {QString(), kGsettings}) {
        auto runner = std::make_shared<RecordingCommandRunner>();
        runner->enqueueExitCode(1); // list-keys: no such schema
        GsettingsSystemProxy proxy(runner, path);
        runTask(proxy.setHttpProxy(QStringLiteral("127.0.0.1:10808"), kBypass));
        runTask(proxy.setPac(QStringLiteral("http://127.0.0.1:17890/proxy.pac")));
        runTask(proxy.disableProxy());
        const SystemProxyState state = runTask(proxy.readCurrent());
        QVERIFY(!state.readable);
        QCOMPARE(runner->calls().size(), path.isEmpty() ? 0 : 1);
    }
}

void TestSystemProxy::gsettingsIgnoreHosts()
{
    const QString hosts = GsettingsSystemProxy::ignoreHostsFromBypass(kBypass);
    QVERIFY(hosts.startsWith(QStringLiteral("['127.0.0.0/8', '10.0.0.0/8', '192.168.0.0/16', '172.16.0.0/16', ")));
    QVERIFY(hosts.endsWith(QStringLiteral("'172.31.0.0/16', 'localhost', '::1']")));
    // Entries of another form pass through as quoted strings, with a single quote escaped by a
    // backslash, so it's becomes 'it\'s'.
    QCOMPARE(GsettingsSystemProxy::ignoreHostsFromBypass(QStringLiteral("*.corp;it's")),
             QStringLiteral("['*.corp', 'it\\'s']"));
}

void TestSystemProxy::gsettingsThroughFakeProgramOnPath()
{
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
        QSKIP("the desktop proxy settings through gsettings are the Linux implementation");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("gsettings"));
    QVERIFY(QFile::copy(TestProcess::programPath(QStringLiteral("fake_gsettings")), program));
    // Owner execute is added so the copy can be started as a program.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // With the temporary folder first, a PATH lookup for gsettings finds the fake before any
    // other.
    qputenv("PATH", dir.path().toUtf8() + QDir::listSeparator().toLatin1() + oldPath);
    // The fake keeps its values in store.json and logs each argument list to log.jsonl, which the
    // checks below read back.
    qputenv("FAKE_GSETTINGS_STORE", dir.filePath(QStringLiteral("store.json")).toUtf8());
    qputenv("FAKE_GSETTINGS_LOG", dir.filePath(QStringLiteral("log.jsonl")).toUtf8());
    // Puts PATH back and drops both variables on every exit from the test, including an early
    // return from a failed QVERIFY.
    auto restore = qScopeGuard([&] {
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_GSETTINGS_STORE");
        qunsetenv("FAKE_GSETTINGS_LOG");
    });

    auto proxy = SystemProxy::createDefault(std::make_shared<ProcessCommandRunner>());
    // Before anything is set, the proxy reads as off.
    QCOMPARE(runTask(proxy->readCurrent()).proxyEnabled, false);
    runTask(proxy->setHttpProxy(QStringLiteral("127.0.0.1:10808"), kBypass));
    SystemProxyState state = runTask(proxy->readCurrent());
    QVERIFY(state.readable);
    QVERIFY(state.proxyEnabled);
    QCOMPARE(state.proxyServer, QStringLiteral("127.0.0.1:10808"));
    QCOMPARE(state.autoConfigUrl, QString());

    runTask(proxy->setPac(QStringLiteral("http://127.0.0.1:17890/proxy.pac")));
    state = runTask(proxy->readCurrent());
    QVERIFY(!state.proxyEnabled);
    QCOMPARE(state.autoConfigUrl, QStringLiteral("http://127.0.0.1:17890/proxy.pac"));

    runTask(proxy->disableProxy());
    runTask(proxy->removePac());
    state = runTask(proxy->readCurrent());
    QVERIFY(!state.proxyEnabled);
    QCOMPARE(state.autoConfigUrl, QString());

    // A PAC URL removed on its own (a stale one of ours) also turns the
    // desktop's "auto" off, which would otherwise mean auto-discovery.
    runTask(proxy->setPac(QStringLiteral("http://127.0.0.1:17890/proxy.pac")));
    runTask(proxy->removePac());
    QFile store(dir.filePath(QStringLiteral("store.json")));
    QVERIFY(store.open(QIODevice::ReadOnly));
    const auto values = nlohmann::json::parse(store.readAll().toStdString());
    // Store keys are the schema and key joined by a space, and values stay in their quoted
    // GVariant form, so 'none' and '' are compared with their quotes.
    QCOMPARE(values.value("org.gnome.system.proxy mode", std::string()), std::string("'none'"));
    QCOMPARE(values.value("org.gnome.system.proxy autoconfig-url", std::string()), std::string("''"));

    // The exact argument lists reached the program, no shell in between.
    QFile log(dir.filePath(QStringLiteral("log.jsonl")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Each log line is one command's argument list as a JSON array. The ignore-hosts line must
    // match byte for byte, so the whole list with its spaces and quotes arrived as a single
    // argument.
    const QList<QByteArray> lines = log.readAll().split('\n');
    QVERIFY(lines.contains(
        R"(["set","org.gnome.system.proxy","ignore-hosts","['127.0.0.0/8', '10.0.0.0/8', '192.168.0.0/16', '172.16.0.0/16', '172.17.0.0/16', '172.18.0.0/16', '172.19.0.0/16', '172.20.0.0/16', '172.21.0.0/16', '172.22.0.0/16', '172.23.0.0/16', '172.24.0.0/16', '172.25.0.0/16', '172.26.0.0/16', '172.27.0.0/16', '172.28.0.0/16', '172.29.0.0/16', '172.30.0.0/16', '172.31.0.0/16', 'localhost', '::1']"])"));
}

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
