// The client as a user meets it, offscreen: the stand-in service program on
// the demo settings' ports, the stand-in core beside the executable (where the
// client looks for its core) and a recording gsettings on PATH; the client is
// started through its real start-up. The demo account signs in, the node
// sheet measures latencies, the tunnel connects, a page comes through the
// local proxy and shows on the speed chart, and the disconnect leaves no
// system proxy and no core behind.
//
// Fixed ports (the demo settings', 10808 and 9090): ctest runs this test alone
// (RESOURCE_LOCK), and everything listens on loopback only.

#include "app/app_controller.h"
#include "app/orvex_app.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/node_bar.h"
#include "pages/home/node_sheet.h"
#include "pages/home/speed_chart.h"
#include "pages/home/tunnel_card.h"
#include "pages/login/auth_field.h"
#include "pages/login/login_page.h"
#include "support/standin_core_fixture.h"
#include "support/test_process.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

constexpr int kWaitMs = 30000;

template <typename T>
T *visibleWidget()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

QLineEdit *editOf(AuthField *field)
{
    return field ? field->edit() : nullptr;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInConnectBrowseDisconnect();

private:
    // Every gsettings call so far, one argument list each.
    QList<QStringList> gsettingsCalls() const;
    // The last value the system proxy's mode was set to ("" when never).
    QString lastProxyMode() const;
    QStringList coreRecord() const;
    // Fetches `path` from the loopback server through the local HTTP proxy.
    QByteArray fetchThroughProxy(const QString &path, QString *error);

    QTemporaryDir m_dir;
    QString m_corePath;
    TestProcess m_service;
    std::unique_ptr<LoopbackEchoServer> m_web;
    OrvexApp *m_app = nullptr;
};

void TestEndToEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());

    // Nothing of the user's own: settings and data in the temporary folder,
    // and no keychain service, so the login is kept in memory only.
    qputenv("HOME", m_dir.path().toUtf8());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = m_dir.filePath(QString::fromLatin1(name).toLower());
        QVERIFY(QDir().mkpath(path));
        qputenv(name, path.toUtf8());
    }
    // A session bus address nobody listens on: the keychain is refused at
    // once (without one, finding a bus to start can take a minute).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());

    // The recording gsettings first on PATH.
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(TestProcess::programPath(QStringLiteral("fake_gsettings")),
                        bin + QStringLiteral("/gsettings")));
    qputenv("PATH", bin.toUtf8() + QDir::listSeparator().toLatin1() + qgetenv("PATH"));
    qputenv("FAKE_GSETTINGS_STORE", m_dir.filePath(QStringLiteral("gsettings.json")).toUtf8());
    qputenv("FAKE_GSETTINGS_LOG", m_dir.filePath(QStringLiteral("gsettings.log")).toUtf8());

    // The stand-in core where the client looks for its core: beside it.
    m_corePath = QCoreApplication::applicationDirPath() + QStringLiteral("/sing-box");
    QFile::remove(m_corePath);
    QVERIFY(QFile::copy(StandinCoreFixture::standinPath(), m_corePath));
    QFile::setPermissions(m_corePath, QFile::permissions(m_corePath) | QFileDevice::ExeOwner);
    qunsetenv("STANDIN_CORE_ALLOW_REMOTE"); // loopback destinations only
    qputenv("STANDIN_CORE_RECORD", m_dir.filePath(QStringLiteral("core.record")).toUtf8());

    // The stand-in service on the demo settings' ports.
    QVERIFY2(m_service.start(QStringLiteral("standin_service")), qPrintable(m_service.errorText()));
    QVERIFY2(m_service.waitForLine(QStringLiteral("standin_service ready"), kWaitMs), qPrintable(m_service.output()));

    m_web = std::make_unique<LoopbackEchoServer>();
    QVERIFY(m_web->port() != 0);
}

void TestEndToEnd::cleanupTestCase()
{
    // A failed run may leave the tunnel up: let the quit sequence stop it.
    if (m_app && !m_app->controller().quitting()) {
        bool ended = false;
        m_app->controller().exitProcess = [&ended](int) { ended = true; };
        [](OrvexApp *app) -> QCoro::Task<void> {
            try {
                co_await app->controller().quitApp();
            } catch (...) {
            }
        }(m_app);
        QTRY_VERIFY_WITH_TIMEOUT(ended, kWaitMs);
    }
    m_service.kill();
    QFile::remove(m_corePath);
}

QList<QStringList> TestEndToEnd::gsettingsCalls() const
{
    QList<QStringList> calls;
    QFile log(m_dir.filePath(QStringLiteral("gsettings.log")));
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList call;
        for (const auto &arg : Json::parse(line.toStdString()))
            call << QString::fromStdString(arg.get<std::string>());
        calls << call;
    }
    return calls;
}

QString TestEndToEnd::lastProxyMode() const
{
    QString mode;
    for (const QStringList &call : gsettingsCalls()) {
        if (call.size() == 4 && call.at(0) == QLatin1String("set")
            && call.at(1) == QLatin1String("org.gnome.system.proxy") && call.at(2) == QLatin1String("mode"))
            mode = call.at(3);
    }
    return mode;
}

QStringList TestEndToEnd::coreRecord() const
{
    QFile file(m_dir.filePath(QStringLiteral("core.record")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray TestEndToEnd::fetchThroughProxy(const QString &path, QString *error)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 10808));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_web->port()).arg(path)));
    request.setTransferTimeout(kWaitMs);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray body;
    if (!reply->isFinished())
        *error = QStringLiteral("no answer in time");
    else if (reply->error() != QNetworkReply::NoError)
        *error = reply->errorString();
    else
        body = reply->readAll();
    reply->abort();
    reply->deleteLater();
    return body;
}

void TestEndToEnd::signInConnectBrowseDisconnect()
{
    // Start-up, as main() runs it.
    bool startFailed = false;
    QString startError;
    [](OrvexApp **app, bool *failed, QString *error) -> QCoro::Task<void> {
        try {
            *app = co_await startOrvex();
        } catch (const std::exception &e) {
            *failed = true;
            *error = QString::fromUtf8(e.what());
        }
    }(&m_app, &startFailed, &startError);
    QTRY_VERIFY2_WITH_TIMEOUT(m_app || startFailed, "start-up did not finish", kWaitMs);
    QVERIFY2(!startFailed, qPrintable(startError));

    // Sign in with the demo account.
    LoginPage *login = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((login = visibleWidget<LoginPage>()) != nullptr, kWaitMs);
    QLineEdit *email = editOf(login->emailField());
    QLineEdit *password = editOf(login->passwordField());
    QVERIFY(email && password);
    QTest::keyClicks(email, QStringLiteral("demo@orvex.test"));
    QTest::keyClicks(password, QStringLiteral("orvex-demo-2026"));
    QCOMPARE(email->text(), QStringLiteral("demo@orvex.test"));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);

    // The home tab with the connect card.
    HomePage *home = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((home = visibleWidget<HomePage>()) != nullptr && home->tunnelCard(), kWaitMs);
    QPointer<TunnelCard> card = home->tunnelCard();
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("未连接"), kWaitMs);
    // The node bar names a node once the subscription has come in.
    QTRY_VERIFY_WITH_TIMEOUT(!card->nodeBar()->nameText().isEmpty(), kWaitMs);

    // The node sheet: the list of nodes and a latency test over it.
    QTest::mouseClick(card->nodeBar(), Qt::LeftButton);
    NodeSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = visibleWidget<NodeSheet>()) != nullptr, kWaitMs);
    QPointer<NodeSheet> sheetGuard = sheet;
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->cards().isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->latencyButton()->isEnabled(), kWaitMs);
    QTest::mouseClick(sheet->latencyButton(), Qt::LeftButton);
    QVERIFY(sheet->testingLatency());
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->testingLatency(), kWaitMs);
    QVERIFY2(!sheet->latencies().isEmpty(), qPrintable(sheet->bodyText()));
    // The demo nodes sit on the stand-in service's loopback ports: they answer.
    int measured = 0;
    for (const std::optional<int> &ms : sheet->latencies())
        measured += ms.has_value() ? 1 : 0;
    QVERIFY2(measured > 0, qPrintable(sheet->bodyText()));
    BottomSheet *bottom = BottomSheet::of(sheet);
    QVERIFY(bottom);
    bottom->close();
    QTRY_VERIFY_WITH_TIMEOUT(!sheetGuard || !sheetGuard->isVisible(), kWaitMs);

    // Connect.
    // The default mode hands out a PAC URL ('auto'); the global mode would be 'manual'.
    auto proxyOn = [this] {
        const QString mode = lastProxyMode();
        return mode == QLatin1String("'auto'") || mode == QLatin1String("'manual'");
    };
    QVERIFY(!proxyOn());
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("已连接"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(proxyOn(), kWaitMs);
    QStringList started;
    for (const QString &line : coreRecord()) {
        if (line.startsWith(QLatin1String("start ")))
            started << line.mid(6);
    }
    QCOMPARE(started.size(), 1);

    // A page through the local proxy; the speed chart shows the traffic.
    auto downloaded = [&card] {
        for (const SpeedSample &s : card->speedChart()->samples()) {
            if (s.first > 0)
                return true;
        }
        return false;
    };
    QString error;
    QCOMPARE(fetchThroughProxy(QStringLiteral("/"), &error), QByteArray("hello"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int i = 0; i < 5 && !downloaded(); ++i) {
        const QByteArray big = fetchThroughProxy(QStringLiteral("/big"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(big.size(), m_web->bigSize);
        QTest::qWait(1500);
    }
    QTRY_VERIFY_WITH_TIMEOUT(downloaded(), kWaitMs);

    // Disconnect: the system proxy is cleared and the core has ended.
    QVERIFY(card);
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("未连接"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lastProxyMode(), QStringLiteral("'none'"), kWaitMs);
    const QString pid = started.first();
    if (QFileInfo::exists(QStringLiteral("/proc/self"))) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid), kWaitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(
            coreRecord().join(QLatin1Char('\n')).contains(QStringLiteral("exit ") + pid + QLatin1Char(' ')), kWaitMs);
    }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
