#include <QtTest>

#include "home_fixture.h"
#include "pages/home/node_sheet.h"

#include <QPushButton>
#include <QTcpServer>

// The node sheet against loopback TCP servers: calibrated latencies with a
// fixed random part, timeouts, the connectivity marks, the update banner and
// the body's states.
class TestNodeSheet : public QObject {
    Q_OBJECT

    struct Sheet {
        PageFixture f;
        NodeSheet *sheet;
        QList<Server> chosen;
        Sheet(const HomeSetup &s, std::optional<qint64> selected = std::nullopt) : f(s.overrides())
        {
            sheet = new NodeSheet(selected, [this](Server srv) { chosen << srv; }, nullptr, f.container.get());
            f.stack->setRoot(QStringLiteral("sheet"), sheet);
        }
    };

    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { NodeSheet::setRandomSource({}); }

    void latencyTest()
    {
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("香港 01"), QStringLiteral("127.0.0.1"), open.serverPort()),
                                  server(2, QStringLiteral("SINGAPORE 01"), QStringLiteral("127.0.0.1"), closedPort())};
        int draws = 0;
        NodeSheet::setRandomSource([&draws] {
            ++draws;
            return 0.999;
        });
        Sheet t(s);
        QTRY_COMPARE(t.sheet->cards().size(), 2);
        t.sheet->latencyButton()->click();
        QVERIFY(t.sheet->testingLatency());
        QVERIFY(!t.sheet->latencyButton()->isEnabled());
        QVERIFY(!t.sheet->connectivityButton()->isEnabled());
        QVERIFY(t.sheet->latencyButton()->text().contains(QStringLiteral("测延迟中…")));
        QTRY_VERIFY_WITH_TIMEOUT(!t.sheet->testingLatency(), 8000);
        QCOMPARE(draws, 1); // one divisor for the whole run
        const auto lat = t.sheet->latencies();
        QVERIFY(lat.value(1).has_value());
        QVERIFY(*lat.value(1) >= 1 && *lat.value(1) <= 9999);
        QVERIFY(lat.contains(2));
        QVERIFY(!lat.value(2).has_value()); // refused: "超时"
        const auto shared = t.f.container->read(serverLatenciesProvider);
        QCOMPARE(shared.value(1), lat.value(1));
        QVERIFY(shared.contains(2) && !shared.value(2));
        QVERIFY(t.sheet->latencyButton()->isEnabled());
        // Reopening starts empty; the shared map stays for the node bar.
        auto *again = new NodeSheet(std::nullopt, {}, nullptr, t.f.container.get());
        QVERIFY(again->latencies().isEmpty());
        delete again;
        QCOMPARE(t.f.container->read(serverLatenciesProvider).size(), 2);
    }

    void connectivityTest()
    {
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a"), QStringLiteral("127.0.0.1"), open.serverPort()),
                                  server(2, QStringLiteral("b"), QStringLiteral("127.0.0.1"), closedPort())};
        Sheet t(s);
        QTRY_COMPARE(t.sheet->cards().size(), 2);
        t.sheet->connectivityButton()->click();
        QVERIFY(t.sheet->testingConnectivity());
        QVERIFY(!t.sheet->latencyButton()->isEnabled());
        QVERIFY(!t.sheet->updateButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!t.sheet->testingConnectivity(), 8000);
        QCOMPARE(t.sheet->connectivity().value(1), true);
        QCOMPARE(t.sheet->connectivity().value(2), false);
        QVERIFY(t.sheet->latencies().isEmpty());
    }

    void bodyStates()
    {
        {
            HomeSetup s; // empty list
            Sheet t(s);
            QTRY_VERIFY(t.sheet->bodyText().contains(QStringLiteral("暂无可用节点")));
            QVERIFY(t.sheet->cards().isEmpty());
        }
        {
            HomeSetup s;
            s.servers.reset(); // neither fetch nor cache
            Sheet t(s);
            QTRY_COMPARE(t.sheet->bodyText(), QStringLiteral("加载失败：订阅获取失败"));
            // Update: the failure banner with the text as it prints.
            t.sheet->updateButton()->click();
            QTRY_VERIFY(!t.sheet->updating());
            QCOMPARE(t.sheet->bannerText().value_or(QString()), QStringLiteral("更新失败：订阅获取失败"));
            QVERIFY(!t.sheet->bannerSuccess());
        }
    }

    void updateBanner()
    {
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a")), server(2, QStringLiteral("b"))};
        Sheet t(s);
        QTRY_COMPARE(t.sheet->cards().size(), 2);
        t.sheet->updateButton()->click();
        QTRY_VERIFY(t.sheet->bannerText().has_value());
        QCOMPARE(*t.sheet->bannerText(), QStringLiteral("更新成功，共 2 个节点"));
        QVERIFY(t.sheet->bannerSuccess());
        QTRY_VERIFY_WITH_TIMEOUT(!t.sheet->bannerText().has_value(), 5000); // 3-second banner
        QCOMPARE(NodeSheet::updateBannerText(12, QStringLiteral("timeout")),
                 QStringLiteral("使用缓存节点（共12个），更新失败：timeout"));
    }

    void choosing()
    {
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a")), server(2, QStringLiteral("b"))};
        Sheet t(s, 2);
        QTRY_COMPARE(t.sheet->cards().size(), 2);
        t.sheet->tapCard(0);
        QCOMPARE(t.chosen.size(), 1);
        QCOMPARE(t.chosen.first().id, qint64(1));
        s.tunnel->setState(TunnelStatus::switching, std::nullopt);
        t.sheet->tapCard(1);
        QCOMPARE(t.chosen.size(), 1); // switching: cards ignore taps
    }
};

QTEST_MAIN(TestNodeSheet)
#include "tst_node_sheet.moc"
