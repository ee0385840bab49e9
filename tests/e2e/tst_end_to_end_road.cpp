// The connect road's hardening as a user meets it (see E2eClient): a system
// proxy that a crashed run left pointing at this client is taken back at
// start-up, before anyone signs in, and a PAC setting goes back to "none",
// not to auto-discovery; the operating system ending the client (SIGTERM at
// a log-out) runs the quit sequence, which puts the proxy back and ends the
// core before the process ends.

#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/tunnel_card.h"
#include "pages/login/login_page.h"
#include "support/e2e_client.h"

#include <QPointer>
#include <QtTest>

#include <csignal>

namespace {
constexpr int kWaitMs = E2eClient::waitMs;
const QString kMode = QStringLiteral("org.gnome.system.proxy mode");
const QString kUrl = QStringLiteral("org.gnome.system.proxy autoconfig-url");
} // namespace

class TestEndToEndRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }
    void leftoverProxyIsTakenBackBeforeSignIn();
    void terminationSignalPutsTheProxyBack();

private:
    E2eClient m_e2e;
};

void TestEndToEndRoad::leftoverProxyIsTakenBackBeforeSignIn()
{
    // What a run that crashed while connected in PAC mode leaves behind.
    m_e2e.setDesktopSetting(kMode, QStringLiteral("'auto'"));
    m_e2e.setDesktopSetting(kUrl, QStringLiteral("'http://127.0.0.1:17890/proxy.pac'"));
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QTRY_VERIFY_WITH_TIMEOUT(E2eClient::visible<LoginPage>() != nullptr, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kUrl), QStringLiteral("''"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"), kWaitMs);
    QVERIFY(E2eClient::visible<LoginPage>() != nullptr);
}

void TestEndToEndRoad::terminationSignalPutsTheProxyBack()
{
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    HomePage *home = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((home = E2eClient::visible<HomePage>()) != nullptr && home->tunnelCard(), kWaitMs);
    QPointer<TunnelCard> card = home->tunnelCard();
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("未连接"), kWaitMs);
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("已连接"), kWaitMs);
    // The default settings hand the desktop the PAC URL.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"), kWaitMs);
    const QStringList started = m_e2e.coreStarts();
    QCOMPARE(started.size(), 1);

    QVERIFY2(m_e2e.endBySignal(SIGTERM), qPrintable(m_e2e.error()));
    // By the time the client ends, the proxy is back and the core is gone.
    QCOMPARE(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"));
    QCOMPARE(m_e2e.desktopSetting(kUrl), QStringLiteral("''"));
    QTRY_VERIFY_WITH_TIMEOUT(m_e2e.coreRecord()
                                 .join(QLatin1Char('\n'))
                                 .contains(QStringLiteral("exit ") + started.first() + QLatin1Char(' ')),
                             kWaitMs);
}

QTEST_MAIN(TestEndToEndRoad)
#include "tst_end_to_end_road.moc"
