// The client keeps its secrets out of its diagnostics and its files, walked
// as a user walks it offscreen (see E2eClient) with every line of ours at
// debug level captured: a refused sign-in, the demo account's sign-in, the
// subscription, a connection with a page through it, the store, the orders,
// the tickets, the plan backpack and the invitation, a custom rule and its
// backup file, the disconnect, the sign-out and the end of the program.
// Afterwards no password, login token, subscription token, node credential
// or service key of the build shows in a captured line or in any file under
// the test's home (settings, data, documents, temporary files), in any of
// the forms it could be written in. The core's configuration is the one file
// that holds node credentials, so while the core runs it must be readable by
// its owner only, and after the sign-out and the end it is gone.

#include "app/orvex_app.h"
#include "auth/auth_store.h"
#include "config/build_settings.h"
#include "config/remote_config.h"
#include "pages/backpack/backpack_page.h"
#include "pages/login/login_page.h"
#include "pages/order/order_page.h"
#include "pages/plan/plan_page.h"
#include "pages/profile/invite_sheet.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/rules_page.h"
#include "pages/ticket/ticket_list_page.h"
#include "platform/json/yaml.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "providers/server_providers.h"
#include "services/rule_set_service.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/standin_service.h"
#include "support/standin_subscription.h"
#include "widgets/bottom_sheet.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;
// Typed by the user and refused by the panel: still a password, maybe one
// of their others.
const QString kWrongPassword = QStringLiteral("wrong-Pa55-7c1e9d");
const QString kRule = QStringLiteral("secrets-e2e.example");

// One secret as the client meets it.
struct Secret {
    QString name;
    QByteArray value;
    bool text = true;                 // false: raw bytes (a key), no text encodings
    bool allowedInCoreConfig = false; // node credentials: the core needs them
};

// The forms a secret could be written in, by name: as it is, Base64 (a
// value kept as bytes, an authorisation header), percent-encoded (inside a
// URL or a form), and UTF-16 (a QString serialised by a data stream).
QList<QPair<QString, QByteArray>> formsOf(const Secret &secret)
{
    QList<QPair<QString, QByteArray>> forms{{QStringLiteral("as is"), secret.value},
                                            {QStringLiteral("Base64"), secret.value.toBase64()}};
    const QByteArray urlSafe = secret.value.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!secret.value.toBase64().startsWith(urlSafe))
        forms << qMakePair(QStringLiteral("Base64 (URL)"), urlSafe);
    if (!secret.text)
        return forms;
    const QByteArray percent = QUrl::toPercentEncoding(QString::fromUtf8(secret.value));
    if (percent != secret.value)
        forms << qMakePair(QStringLiteral("percent-encoded"), percent);
    const QString s = QString::fromUtf8(secret.value);
    QByteArray le(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    QByteArray be = le;
    for (qsizetype i = 0; i + 1 < be.size(); i += 2)
        std::swap(be[i], be[i + 1]);
    forms << qMakePair(QStringLiteral("UTF-16LE"), le) << qMakePair(QStringLiteral("UTF-16BE"), be);
    return forms;
}

// Where `needle` occurs in `haystack`, shown with the secret masked, so a
// failure never prints the secret itself.
QString shownAround(const QByteArray &haystack, qsizetype at, const QByteArray &needle, const QString &name)
{
    const qsizetype from = qMax<qsizetype>(0, at - 80);
    QByteArray around = haystack.mid(from, at - from + needle.size() + 80);
    around.replace(needle, "«" + name.toUtf8() + "»");
    return QString::fromUtf8(around).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
}

// A value of a subscription's node that proves something when found: six or
// eight digits ("012345", "20240601") turn up by chance in dates, ports and
// counts of any file, and "none" is a placeholder; such values are left out.
bool distinctive(const QString &value)
{
    if (value.size() < 8)
        return false;
    for (QChar c : value) {
        if (!c.isDigit())
            return true;
    }
    return false;
}

} // namespace

class TestEndToEndSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void captureHoldsTheClientsLines_data();
    void captureHoldsTheClientsLines();
    void walkSeesTheClientsFiles_data();
    void walkSeesTheClientsFiles();
    void coreConfigurationIsOwnerOnly();
    void noSecretInDiagnostics_data();
    void noSecretInDiagnostics();
    void noSecretInFiles_data();
    void noSecretInFiles();

private:
    Container &container() { return m_e2e.app()->container(); }
    void walkTheRoad();
    void addSecret(const QString &name, const QString &value, bool allowedInCoreConfig = false);
    void addNodeSecrets();
    void readTheHome();
    void secretRows();
    QByteArray secretNamed(const QString &name) const;

    E2eClient m_e2e;
    std::unique_ptr<LogCapture> m_capture;
    QByteArray m_oldTmpDir;
    QDateTime m_started;
    QList<Secret> m_secrets;
    QString m_backupPath;
    // After the road: what the capture holds, every file under the home
    // but the fixture's own programs (path -> bytes), the core's configuration.
    QByteArray m_diagnostics;
    QMap<QString, QByteArray> m_files;
    // The core's configuration as it was while the core ran, and whether a
    // file of that name is left after the end.
    QByteArray m_config;
    QDateTime m_configModified;
    uint m_configMode = 0;
    bool m_configLeft = false;
    std::optional<Server> m_lastNode;
};

void TestEndToEndSecrets::initTestCase()
{
    // Before anything of the client runs, so its first line is kept too.
    m_capture = std::make_unique<LogCapture>();
    m_started = QDateTime::currentDateTime().addSecs(-2);
    QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error()));
    // The client's temporary files go with the home, where the walk sees
    // them (the fixture's lock has been taken in the shared folder already).
    m_oldTmpDir = qgetenv("TMPDIR");
    const QString tmp = m_e2e.dir().filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    qputenv("TMPDIR", tmp.toUtf8());
    QFile::remove(E2eClient::configPath()); // an earlier run's; this one must write its own

    // Secrets the test knows before the client does.
    const BuildSettings &settings = BuildSettings::compiled();
    addSecret(QStringLiteral("demo password"), StandinService::demoPassword);
    addSecret(QStringLiteral("refused password"), kWrongPassword);
    addSecret(QStringLiteral("middleware key"), settings.middlewareKey);
    addSecret(QStringLiteral("configuration key"), settings.configKey);
    m_secrets << Secret{QStringLiteral("configuration key (bytes)"), QByteArray::fromHex(settings.configKey.toLatin1()),
                        false};
    addSecret(QStringLiteral("subscription salt"), settings.subscriptionSalt);
    StandinService standin(settings);
    const StandinAccount *demo = standin.account(StandinService::demoEmail);
    QVERIFY(demo);
    addSecret(QStringLiteral("subscription token"), demo->gaToken);
    addNodeSecrets();
    if (QTest::currentTestFailed())
        return;

    walkTheRoad();
    if (QTest::currentTestFailed())
        return;
    m_diagnostics = m_capture->text();
    readTheHome();
}

void TestEndToEndSecrets::cleanupTestCase()
{
    m_capture.reset();
    if (m_oldTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmpDir);
}

void TestEndToEndSecrets::addSecret(const QString &name, const QString &value, bool allowedInCoreConfig)
{
    QVERIFY2(!value.isEmpty(), qPrintable(name + QStringLiteral(" is empty")));
    for (const Secret &s : std::as_const(m_secrets)) {
        if (s.value == value.toUtf8())
            return; // one row per value
    }
    m_secrets << Secret{name, value.toUtf8(), true, allowedInCoreConfig};
}

// The node credentials of the subscription the stand-in serves the demo
// account, read from the same file.
void TestEndToEndSecrets::addNodeSecrets()
{
    const Json doc = yamlToJson(StandinSubscriptionServer::demoSubscription(), YamlScalarPolicy::Text);
    QVERIFY(doc.is_object() && doc.contains("proxies") && doc["proxies"].is_array());
    const qsizetype before = m_secrets.size();
    for (const Json &node : doc["proxies"]) {
        const QString type = jsonStringOr(node, "type");
        const auto take = [&](const Json &object, const char *field, const QString &what) {
            if (!object.is_object() || !object.contains(field) || !object[field].is_string())
                return;
            const QString value = toQString(object[field]);
            if (distinctive(value))
                addSecret(type + QLatin1Char(' ') + what, value, true);
        };
        take(node, "uuid", QStringLiteral("uuid"));
        take(node, "password", QStringLiteral("password"));
        take(node, "auth", QStringLiteral("auth"));
        const Json reality = node.contains("reality-opts") ? node["reality-opts"] : Json();
        take(reality, "public-key", QStringLiteral("REALITY public key"));
        take(reality, "short-id", QStringLiteral("REALITY short id"));
    }
    QVERIFY2(m_secrets.size() - before >= 6, "the subscription's node credentials were not found");
}

void TestEndToEndSecrets::walkTheRoad()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));

    // Refused: the sign-in page stays and says so.
    QVERIFY2(m_e2e.submitSignIn(StandinService::demoEmail, kWrongPassword), qPrintable(m_e2e.error()));
    QVERIFY(E2eClient::visible<LoginPage>());
    QVERIFY2(E2eClient::notification().contains(QStringLiteral("密码错误")), qPrintable(E2eClient::notification()));
    QVERIFY(!container().read(authNotifierProvider).value().loggedIn);
    E2eClient::dismissNotification();

    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.dismissAnnouncement(), qPrintable(m_e2e.error()));
    QTRY_VERIFY_WITH_TIMEOUT(
        container().read(serversProvider).isData() && !container().read(serversProvider).value().isEmpty(), kWaitMs);

    // What only the client knows: the login token the stand-in handed to
    // this run and the salt the remote configuration handed out.
    const std::optional<QString> token = runTask(container().read(authStoreProvider)->getToken());
    QVERIFY(token && token->size() >= 16);
    addSecret(QStringLiteral("login token"), *token);
    // After a sign-in the account's figures come from the login reply, which
    // names no subscription address; the token inside one is a row anyway.
    const AuthState auth = container().read(authNotifierProvider).value();
    QVERIFY(auth.subscribeInfo);
    if (const QString address = auth.subscribeInfo->subscribeUrl; !address.isEmpty()) {
        QVERIFY2(address.toUtf8().contains(secretNamed(QStringLiteral("subscription token"))),
                 "the subscription address without its token");
        addSecret(QStringLiteral("subscription address"), address);
    }
    const QString salt = container().read(remoteConfigProvider)->encryptSalt;
    addSecret(QStringLiteral("subscription salt (remote)"), salt);

    QVERIFY2(m_e2e.connectTunnel(), qPrintable(m_e2e.error()));
    // The automatic selection names its node a moment later; a rule change
    // reconnects to that node.
    QTRY_VERIFY_WITH_TIMEOUT(container().read(connectedServerProvider), kWaitMs);
    QString error;
    QCOMPARE(m_e2e.fetchThroughProxy(QStringLiteral("/"), &error), QByteArray("hello"));

    // The account's screens, each of which asks the panel.
    QVERIFY(m_e2e.openTab(2));
    PlanPage *store = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((store = E2eClient::visible<PlanPage>()) && !store->cards().isEmpty(), kWaitMs);

    QVERIFY2(m_e2e.tapProfileMenu(QStringLiteral("我的订单")), qPrintable(m_e2e.error()));
    OrderPage *orders = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((orders = E2eClient::visible<OrderPage>()) && !orders->loading(), kWaitMs);
    QVERIFY(E2eClient::back(orders));

    QVERIFY2(m_e2e.tapProfileMenu(QStringLiteral("工单支持")), qPrintable(m_e2e.error()));
    TicketListPage *tickets = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tickets = E2eClient::visible<TicketListPage>()) && !tickets->loading(), kWaitMs);
    QVERIFY(E2eClient::back(tickets));

    QVERIFY2(m_e2e.tapProfileMenu(QStringLiteral("套餐背包")), qPrintable(m_e2e.error()));
    BackpackPage *backpack = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((backpack = E2eClient::visible<BackpackPage>()) && !backpack->loading(), kWaitMs);
    QVERIFY(E2eClient::back(backpack));

    QVERIFY2(m_e2e.tapProfileMenu(QStringLiteral("邀请好友")), qPrintable(m_e2e.error()));
    _InviteSheet *invite = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((invite = E2eClient::visible<_InviteSheet>()) != nullptr, kWaitMs);
    QVERIFY(BottomSheet::of(invite));
    BottomSheet::of(invite)->close();
    QTRY_VERIFY_WITH_TIMEOUT(!E2eClient::visible<_InviteSheet>(), kWaitMs);

    // A custom rule reconnects at once; then its backup file.
    QVERIFY(m_e2e.openTab(1));
    RulesPage *rules = E2eClient::visible<RulesPage>();
    QVERIFY(rules);
    const qsizetype cores = m_e2e.coreStarts().size();
    QTest::keyClicks(rules->customRules()->proxyInput()->field(), kRule);
    QTest::keyClick(rules->customRules()->proxyInput()->field(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_e2e.coreStarts().size() > cores &&
                                 container().read(tunnelStatusProvider) == TunnelStatus::connected &&
                                 container().read(connectedServerProvider),
                             kWaitMs);
    // The configuration written last is this node's; it is read now, while
    // the core runs, since it goes when the core stops for good.
    m_lastNode = container().read(connectedServerProvider);
    {
        const QString path = E2eClient::configPath();
        QFile core(path);
        QVERIFY2(core.open(QIODevice::ReadOnly), qPrintable(path));
        m_config = core.readAll();
        m_configModified = QFileInfo(path).lastModified();
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        m_configMode = st.st_mode & 07777;
    }
    m_backupPath = m_e2e.dir().filePath(QStringLiteral("rules_backup.json"));
    QVERIFY(E2eClient::tap(rules->customRules()->backupLink()));
    QVERIFY2(m_e2e.answerFileDialog(m_backupPath), qPrintable(m_e2e.error()));
    QTRY_COMPARE_WITH_TIMEOUT(E2eClient::notification(), QStringLiteral("规则已备份"), kWaitMs);
    E2eClient::dismissNotification();

    QVERIFY(m_e2e.openTab(0));
    QVERIFY2(m_e2e.disconnectTunnel(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signOut(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.close(), qPrintable(m_e2e.error()));
}

void TestEndToEndSecrets::readTheHome()
{
    const QString own = m_e2e.programsDir() + QLatin1Char('/');
    const QString config = QFileInfo(E2eClient::configPath()).absoluteFilePath();
    QDirIterator it(m_e2e.dir().path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(own) || QFileInfo(path).absoluteFilePath() == config || !it.fileInfo().isFile())
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        m_files.insert(path, file.readAll());
    }
    m_configLeft = QFileInfo::exists(config);
}

void TestEndToEndSecrets::captureHoldsTheClientsLines_data()
{
    QTest::addColumn<QString>("mark");
    QTest::newRow("tunnel states") << QStringLiteral("[tunnel] status");
    QTest::newRow("core output") << QStringLiteral("[sing-box] ");
    QTest::newRow("page through the core") << QStringLiteral("outbound connection to");
    QTest::newRow("node chosen") << QStringLiteral("[tunnel] url-test selected");
    QTest::newRow("keychain refused") << QStringLiteral("[secret-store] unavailable");
}

void TestEndToEndSecrets::captureHoldsTheClientsLines()
{
    QFETCH(QString, mark);
    QVERIFY2(m_diagnostics.contains(mark.toUtf8()), qPrintable(QString::number(m_capture->lines().size()) + " lines"));
}

void TestEndToEndSecrets::walkSeesTheClientsFiles_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("rules backup") << QString() << m_backupPath << kRule.toUtf8();
    QTest::newRow("PAC list") << QString() << RuleSetService::pacProxyPath() << QByteArray();
    QTest::newRow("settings") << QStringLiteral("a file holding the custom rule's setting") << QString()
                              << QByteArrayLiteral("orvex_proxy_rules");
}

void TestEndToEndSecrets::walkSeesTheClientsFiles()
{
    QFETCH(QString, what);
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    if (!path.isEmpty()) {
        QVERIFY2(m_files.contains(path), qPrintable(path + " was not walked"));
        QVERIFY(m_files.value(path).contains(content));
        return;
    }
    for (const QByteArray &bytes : std::as_const(m_files)) {
        if (bytes.contains(content))
            return;
    }
    QFAIL(qPrintable(what + " was not walked"));
}

void TestEndToEndSecrets::coreConfigurationIsOwnerOnly()
{
    QVERIFY2(!m_configLeft, qPrintable(E2eClient::configPath() + " is left after the sign-out and the end"));
    QVERIFY(m_configModified >= m_started);
    // It holds what the core needs to reach the node, so the mode below
    // guards something (a node without credentials, the SOCKS one, has none).
    QVERIFY(m_lastNode);
    for (const std::optional<QString> &credential : {m_lastNode->uuid, m_lastNode->password}) {
        if (credential && !credential->isEmpty())
            QVERIFY2(m_config.contains('"' + credential->toUtf8() + '"'), qPrintable(m_lastNode->name));
    }
    QCOMPARE(QString::number(m_configMode, 8), QStringLiteral("600"));
}

QByteArray TestEndToEndSecrets::secretNamed(const QString &name) const
{
    for (const Secret &s : m_secrets) {
        if (s.name == name)
            return s.value;
    }
    return {};
}

void TestEndToEndSecrets::secretRows()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < m_secrets.size(); ++i)
        QTest::newRow(qPrintable(m_secrets.at(i).name)) << i;
}

void TestEndToEndSecrets::noSecretInDiagnostics_data() { secretRows(); }

void TestEndToEndSecrets::noSecretInDiagnostics()
{
    QFETCH(int, index);
    const Secret &secret = m_secrets.at(index);
    for (const auto &[form, needle] : formsOf(secret)) {
        const qsizetype at = m_diagnostics.indexOf(needle);
        QVERIFY2(at < 0, qPrintable(QStringLiteral("%1 (%2) in a captured line: %3")
                                        .arg(secret.name, form, shownAround(m_diagnostics, at, needle, secret.name))));
    }
}

void TestEndToEndSecrets::noSecretInFiles_data() { secretRows(); }

void TestEndToEndSecrets::noSecretInFiles()
{
    QFETCH(int, index);
    const Secret &secret = m_secrets.at(index);
    QMap<QString, QByteArray> files = m_files;
    // The core's configuration may hold what the core needs, nothing else.
    if (!secret.allowedInCoreConfig)
        files.insert(E2eClient::configPath(), m_config);
    for (const auto &[form, needle] : formsOf(secret)) {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const qsizetype at = it.value().indexOf(needle);
            QVERIFY2(at < 0, qPrintable(QStringLiteral("%1 (%2) in %3: %4")
                                            .arg(secret.name, form, it.key(),
                                                 shownAround(it.value(), at, needle, secret.name))));
        }
    }
}

QTEST_MAIN(TestEndToEndSecrets)
#include "tst_end_to_end_secrets.moc"
