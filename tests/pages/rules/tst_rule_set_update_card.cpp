/*
 * Runs the rule-set card's update end to end against an HTTP mirror and proxy, both started once
 * in initTestCase, with RuleSetService pointed at them and at a temporary documents folder. Each
 * row writes placeholder files dated back to kOld for every local rule set and for the list file.
 * It then builds a RulesTab with either the default tunnel or FailingTunnel, connects, and clicks
 * the update button. After the snackbar appears, the row checks its text and the reconnect count.
 * It then compares each file and row date either with the mirror's bytes and today's date or with
 * the untouched placeholders. The mirror's fallback reads m_mirrorUp on every request, so one
 * server serves both the reachable rows and the unavailable row.
 */
#include <QtTest>

#include "pages/rules/rule_set_update_card.h"
#include "rules_fixture.h"
#include "services/rule_set_service.h"
#include "support/http_test_proxy.h"
#include "support/https_test_server.h"
#include "widgets/snackbar.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

// The rule-set card's update against a loopback mirror reached through a
// loopback proxy (the tunnel's local proxy): the files are replaced, the
// rows show the new dates, and the success text claims a reconnect only when
// one ran and the tunnel came up again.

namespace {

// Set on every placeholder file, so that a refreshed file is seen as a change of its row's date to
// today.
const QDateTime kOld(QDate(2024, 1, 2), QTime(9, 0));

// An engine whose reconnect does not come up.
class FailingTunnel : public ClockTunnel {
public:
    // Records the call in connects, so the count still includes this attempt, then reports an
    // error state instead of coming up.
    QCoro::Task<void> connect(Server server, ConnectRequest request) override
    {
        ConnectCall call;
        // Copies the request's fields into the ConnectRequest part of the ConnectCall by assigning
        // through a reference to that base.
        static_cast<ConnectRequest &>(call) = request;
        call.server = server;
        connects << call;
        setState(TunnelStatus::error, std::nullopt, QStringLiteral("核心启动失败"));
        co_return;
    }
};

// Returns an empty array when the file cannot be opened, so a missing file fails the byte
// comparisons instead of the test stopping here.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every path an update replaces: the rule-set path of each tag, plus the list file.
QStringList localFiles()
{
    QStringList out;
    for (const QString &tag : RuleSetService::tags())
        out << RuleSetService::ruleSetPath(tag);
    out << RuleSetService::pacProxyPath();
    return out;
}

} // namespace

class TestRuleSetUpdateCard : public QObject {
    Q_OBJECT

    QTemporaryDir m_docs;
    HttpsTestServer m_mirror{HttpsTestServer::Mode::Http};
    HttpTestProxy m_proxy;
    bool m_mirrorUp = true;

    // The bytes differ by file name, 3 + 4000 bytes followed by the name, so each path is checked
    // against its own download.
    QByteArray release(const QString &name) const { return QByteArray("SRS") + QByteArray(4000, 'n') + name.toUtf8(); }
    // A 60-entry list in the same payload form as the placeholder, but with different entries.
    QByteArray pacList() const
    {
        QByteArray b("payload:\n");
        for (int i = 0; i < 60; ++i)
            b.append(QStringLiteral("  - '+.fresh%1.example'\n").arg(i).toUtf8());
        return b;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_docs.isValid());
        RuleSetService::setDocumentsDir(m_docs.path());
        QVERIFY(m_mirror.listen());
        QVERIFY(m_proxy.listen());
        // Answers every path. It returns 503 while m_mirrorUp is false, the list for paths ending
        // in proxy.txt, release bytes for any .srs name, and 404 for anything else.
        m_mirror.setFallback([this](const TestHttpRequest &r) {
            if (!m_mirrorUp)
                return TestHttpReply::text("unavailable", 503);
            if (r.path.endsWith(QLatin1String("proxy.txt")))
                return TestHttpReply::text(pacList());
            const QString name = r.path.section(QLatin1Char('/'), -1);
            if (name.endsWith(QLatin1String(".srs")))
                return TestHttpReply::text(release(name));
            return TestHttpReply::text("not found", 404);
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1/m/").arg(m_mirror.port());
        RuleSetService::Sources s;
        // The three mirror bases are the same server, so whichever base is tried reaches this
        // fallback.
        s.mirrorBases = {base, base, base};
        s.pacListUrl = base + QStringLiteral("gh/owner/rules@release/proxy.txt");
        // Downloads go through the loopback proxy at this port, in place of the tunnel's local
        // proxy.
        s.proxyPort = m_proxy.port();
        s.connectTimeoutMs = 5000;
        s.receiveTimeoutMs = 5000;
        RuleSetService::setSources(s);
    }

    void update_data()
    {
        QTest::addColumn<bool>("mirrorUp");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("reconnectFails");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("reconnects");
        // The reconnect suffix appears only when a server is selected and the reconnect comes up;
        // the next two rows each lack one of these.
        QTest::newRow("replaced and reconnected") << true << true << false << "规则集更新成功，已重新连接" << 1;
        QTest::newRow("replaced, no server selected to reconnect to")
            << true << false << false << "规则集更新成功" << 0;
        QTest::newRow("replaced, the reconnect did not come up") << true << true << true << "规则集更新成功" << 1;
        // Only the failure prefix is fixed; the rest of that text is not compared.
        QTest::newRow("mirrors unavailable") << false << true << false << "更新失败：" << 0;
    }
    void update()
    {
        QFETCH(bool, mirrorUp);
        QFETCH(bool, selected);
        QFETCH(bool, reconnectFails);
        QFETCH(QString, text);
        QFETCH(int, reconnects);

        // A fresh folder for each row, so no file left by an earlier row's update survives.
        QDir(RuleSetService::folder()).removeRecursively();
        QDir().mkpath(RuleSetService::folder());
        QHash<QString, QByteArray> before;
        for (const QString &path : localFiles()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(path.endsWith(QLatin1String(".txt"))
                        ? QByteArray("payload:\n  - '+.old.example'\n") + QByteArray(1100, '#')
                        : QByteArray("SRS") + QByteArray(2000, 'o'));
            f.flush(); // written before it is dated back
            QVERIFY(f.setFileTime(kOld, QFileDevice::FileModificationTime));
            f.close();
            before.insert(path, fileBytes(path));
        }
        // Set before the click, because the fallback reads it on each request.
        m_mirrorUp = mirrorUp;

        HomeSetup setup;
        if (reconnectFails)
            setup.tunnel = std::make_shared<FailingTunnel>();
        const Server node = server(4, QStringLiteral("node-4 香港"));
        RulesTab t(setup);
        if (selected)
            t.c().set(selectedServerProvider, std::optional<Server>(node));
        t.connectTo(node);
        RuleSetUpdateCard *card = t.page->ruleSetCard();
        // Waits until the card is ready and every row shows the old date, so the date check at the
        // end proves a change.
        QTRY_VERIFY(card->updateButton()->isEnabled());
        for (_FileRow *row : card->rows())
            QTRY_COMPARE(row->dateText(), kOld.date().toString(Qt::ISODate));

        QTest::mouseClick(card->updateButton(), Qt::LeftButton);
        Snackbar *bar = nullptr;
        // Downloads through the proxy can take a while, hence the 30-second wait for the snackbar.
        QTRY_VERIFY_WITH_TIMEOUT((bar = Snackbar::of(&t.f.window)) && bar->isShowing(), 30000);
        // QVERIFY2 prints the actual text if the prefix does not match.
        QVERIFY2(bar->currentText().startsWith(text), qPrintable(bar->currentText()));
        // Success texts must match in full, so a reconnect claim that did not happen fails.
        if (!text.startsWith(QStringLiteral("更新失败")))
            QCOMPARE(bar->currentText(), text);
        QCOMPARE(t.tunnel().connects.size(), reconnects);
        QVERIFY(!card->busy());

        const QString today = QDate::currentDate().toString(Qt::ISODate);
        for (const QString &path : localFiles()) {
            const QByteArray now = fileBytes(path);
            // When the mirrors are unavailable, every file must keep its placeholder bytes.
            if (!mirrorUp)
                QCOMPARE(now, before.value(path));
            else if (path.endsWith(QLatin1String(".txt")))
                QCOMPARE(now, pacList());
            else
                QCOMPARE(now, release(QFileInfo(path).fileName()));
        }
        for (_FileRow *row : card->rows())
            QCOMPARE(row->dateText(), mirrorUp ? today : kOld.date().toString(Qt::ISODate));
    }
};

QTEST_MAIN(TestRuleSetUpdateCard)
#include "tst_rule_set_update_card.moc"
