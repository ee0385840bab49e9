// The client as a user meets it, offscreen (see E2eClient): the demo account
// signs in, the node sheet measures latencies, the tunnel connects, a page
// comes through the local proxy and shows on the speed chart, and the
// disconnect leaves no system proxy and no core behind.

#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/node_bar.h"
#include "pages/home/node_sheet.h"
#include "pages/home/speed_chart.h"
#include "pages/home/tunnel_card.h"
#include "support/e2e_client.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"

#include <QFileInfo>
#include <QPointer>
#include <QtTest>

namespace {
constexpr int kWaitMs = E2eClient::waitMs;
}

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signInConnectBrowseDisconnect();

private:
    E2eClient m_e2e;
};

void TestEndToEnd::initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }

void TestEndToEnd::signInConnectBrowseDisconnect()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));

    // The home tab with the connect card.
    HomePage *home = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((home = E2eClient::visible<HomePage>()) != nullptr && home->tunnelCard(), kWaitMs);
    QPointer<TunnelCard> card = home->tunnelCard();
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("未连接"), kWaitMs);
    // The node bar names a node once the subscription has come in.
    QTRY_VERIFY_WITH_TIMEOUT(!card->nodeBar()->nameText().isEmpty(), kWaitMs);

    // The node sheet: the list of nodes and a latency test over it.
    QTest::mouseClick(card->nodeBar(), Qt::LeftButton);
    NodeSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = E2eClient::visible<NodeSheet>()) != nullptr, kWaitMs);
    QPointer<NodeSheet> sheetGuard = sheet;
    QTRY_VERIFY_WITH_TIMEOUT(sheet->rowCount() > 0, kWaitMs);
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
        const QString mode = m_e2e.lastProxyMode();
        return mode == QLatin1String("'auto'") || mode == QLatin1String("'manual'");
    };
    QVERIFY(!proxyOn());
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("已连接"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(proxyOn(), kWaitMs);
    const QStringList started = m_e2e.coreStarts();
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
    QCOMPARE(m_e2e.fetchThroughProxy(QStringLiteral("/"), &error), QByteArray("hello"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int i = 0; i < 5 && !downloaded(); ++i) {
        const QByteArray big = m_e2e.fetchThroughProxy(QStringLiteral("/big"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(big.size(), m_e2e.web().bigSize);
        QTest::qWait(1500);
    }
    QTRY_VERIFY_WITH_TIMEOUT(downloaded(), kWaitMs);

    // Disconnect: the system proxy is cleared and the core has ended.
    QVERIFY(card);
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("未连接"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.lastProxyMode(), QStringLiteral("'none'"), kWaitMs);
    const QString pid = started.first();
    if (QFileInfo::exists(QStringLiteral("/proc/self"))) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid), kWaitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(
            m_e2e.coreRecord().join(QLatin1Char('\n')).contains(QStringLiteral("exit ") + pid + QLatin1Char(' ')),
            kWaitMs);
    }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
