// The TCP probe of the node list and the automatic selection: the connect
// time of a listening port, and none at once for a refused one (not after
// the time-out), measured on the test's own clock.

#include "platform/net/tcp_probe.h"
#include "support/run_task.h"
#include "support/standin_core_fixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

class TestTcpProbe : public QObject {
    Q_OBJECT

    // A port on which nothing listens (connects are refused at once).
    static quint16 closedPort() { return StandinCoreFixture::freePort(); }

private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answers");
        QTest::newRow("listening port") << "open" << true;
        QTest::newRow("refused port") << "refused" << false;
        QTest::newRow("port out of range") << "invalid" << false;
        QTest::newRow("no host") << "nohost" << false;
    }
    void outcomes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, answers);
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        QString host = QStringLiteral("127.0.0.1");
        int port = open.serverPort();
        if (kind == QLatin1String("refused"))
            port = closedPort();
        else if (kind == QLatin1String("invalid"))
            port = 70000;
        else if (kind == QLatin1String("nohost"))
            host.clear();
        const int timeoutMs = 10000;
        QElapsedTimer clock;
        clock.start();
        const std::optional<qint64> ms = runTask(TcpProbe::connectMs(host, port, timeoutMs));
        QCOMPARE(ms.has_value(), answers);
        if (ms)
            QVERIFY(*ms >= 0 && *ms <= clock.elapsed());
        QVERIFY2(clock.elapsed() < timeoutMs / 2, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestTcpProbe)
#include "tst_tcp_probe.moc"
