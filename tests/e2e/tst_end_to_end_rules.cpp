// The rules tab as a user meets it, offscreen (see E2eClient): connected,
// a custom proxy rule restarts the core with a configuration that routes the
// domain to the proxy and lands in the PAC script, the connection log shows
// what the core printed, the rule-set card replaces the files from the
// mirrors through the tunnel, and a backup file holds the rule that another
// account then imports.

#include "app/orvex_app.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/tunnel_card.h"
#include "pages/rules/connection_log_panel.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/rule_set_update_card.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/switch_sections.h"
#include "providers/app_data_providers.h"
#include "providers/settings_providers.h"
#include "services/rule_set_service.h"
#include "services/rules_backup.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "support/standin_public.h"
#include "widgets/overlay_dialog.h"
#include "widgets/toggle_switch.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;
const QString kRule = QStringLiteral("e2e-proxy.example");
const QDateTime kOld(QDate(2024, 1, 2), QTime(9, 0));

// Whether the written configuration sends `domain` to `outbound`.
bool routes(const QByteArray &config, const QString &domain, const char *outbound)
{
    const auto doc = nlohmann::ordered_json::parse(config.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.contains("route"))
        return false;
    for (const auto &rule : doc["route"]["rules"]) {
        if (!rule.contains("domain_suffix") || rule.value("outbound", "") != std::string(outbound))
            continue;
        for (const auto &d : rule["domain_suffix"]) {
            if (QString::fromStdString(d.get<std::string>()) == domain)
                return true;
        }
    }
    return false;
}

} // namespace

class TestEndToEndRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rulesTabRoad();

private:
    Container &container() { return m_e2e.app()->container(); }
    TunnelStatus status() { return container().read(tunnelStatusProvider); }
    // Waits until one more core than `before` runs and the tunnel is up again.
    bool restarted(int before);

    E2eClient m_e2e;
};

void TestEndToEndRules::initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }

bool TestEndToEndRules::restarted(int before)
{
    return QTest::qWaitFor([&] { return m_e2e.coreStarts().size() > before && status() == TunnelStatus::connected; },
                           kWaitMs);
}

void TestEndToEndRules::rulesTabRoad()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    // The local rule sets were copied at start-up; date them back so the
    // update card shows the change.
    const QStringList files = {RuleSetService::ruleSetPath(QStringLiteral("geosite-cn")),
                               RuleSetService::ruleSetPath(QStringLiteral("geoip-cn")),
                               RuleSetService::ruleSetPath(QStringLiteral("geosite-geolocation-!cn")),
                               RuleSetService::pacProxyPath()};
    for (const QString &path : files) {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadWrite) && f.setFileTime(kOld, QFileDevice::FileModificationTime),
                 qPrintable(path));
    }
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.dismissAnnouncement(), qPrintable(m_e2e.error()));

    // Connected from the home tab; the automatic selection settles on a node.
    HomePage *home = E2eClient::visible<HomePage>();
    QVERIFY(home);
    QTRY_VERIFY_WITH_TIMEOUT(!container().read(serversProvider).isLoading(), kWaitMs);
    QVERIFY(E2eClient::tap(home->tunnelCard()->connectButton()));
    QTRY_VERIFY_WITH_TIMEOUT(status() == TunnelStatus::connected && container().read(connectedServerProvider), kWaitMs);

    // The rules tab says settings wait for the next connect.
    QVERIFY(m_e2e.openTab(1));
    RulesPage *rules = E2eClient::visible<RulesPage>();
    QVERIFY(rules);
    QTRY_VERIFY_WITH_TIMEOUT(rules->bannerShown(), kWaitMs);

    // PAC off, then a custom proxy rule: each reconnects at once.
    int cores = int(m_e2e.coreStarts().size());
    QVERIFY(E2eClient::tap(rules->pacSection()->row()->toggle()));
    QVERIFY2(restarted(cores), "no reconnect after the PAC switch");
    cores = int(m_e2e.coreStarts().size());
    _RuleInput *input = rules->customRules()->proxyInput();
    QTest::keyClicks(input->field(), QStringLiteral("  ") + kRule);
    QTest::keyClick(input->field(), Qt::Key_Return);
    QVERIFY2(restarted(cores), "no reconnect after adding the rule");
    QVERIFY2(routes(m_e2e.writtenConfig(), kRule, "proxy"), m_e2e.writtenConfig().constData());

    // PAC on: the script served on 17890 sends the rule's domain to the proxy.
    cores = int(m_e2e.coreStarts().size());
    QVERIFY(E2eClient::tap(rules->pacSection()->row()->toggle()));
    QVERIFY2(restarted(cores), "no reconnect after the PAC switch");
    QString error;
    QByteArray script;
    QTRY_VERIFY_WITH_TIMEOUT(
        (script = m_e2e.fetchDirect(QUrl(QStringLiteral("http://127.0.0.1:17890/proxy.pac")), &error))
            .contains(("\"" + kRule + "\":1").toUtf8()),
        kWaitMs);

    // A page through the tunnel shows in the connection log.
    QCOMPARE(m_e2e.fetchThroughProxy(QStringLiteral("/"), &error), QByteArray("hello"));
    const QString destination = QStringLiteral("127.0.0.1:%1").arg(m_e2e.web().port());
    auto logged = [&] {
        for (const _LogEntry &e : rules->logPanel()->shownEntries()) {
            if (e.destination == destination)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), kWaitMs);

    // The rule-set card: the files come again from the mirrors, through the
    // tunnel, and the core is restarted on them.
    RuleSetUpdateCard *card = rules->ruleSetCard();
    for (_FileRow *row : card->rows())
        QCOMPARE(row->dateText(), kOld.date().toString(Qt::ISODate));
    QTRY_VERIFY_WITH_TIMEOUT(card->updateButton()->isEnabled(), kWaitMs);
    cores = int(m_e2e.coreStarts().size());
    QVERIFY(E2eClient::tap(card->updateButton()));
    QTRY_COMPARE_WITH_TIMEOUT(E2eClient::notification(), QStringLiteral("规则集更新成功，已重新连接"), kWaitMs);
    QVERIFY(m_e2e.coreStarts().size() > cores);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (_FileRow *row : card->rows())
        QCOMPARE(row->dateText(), today);
    for (const QString &path : files) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll().endsWith(StandinPublicRoutes::mirrorReleaseMark()), qPrintable(path));
    }

    // Backup to a file.
    const QString backup = m_e2e.dir().filePath(QStringLiteral("rules_backup.json"));
    QVERIFY(E2eClient::tap(rules->customRules()->backupLink()));
    QVERIFY2(m_e2e.answerFileDialog(backup), qPrintable(m_e2e.error()));
    QTRY_COMPARE_WITH_TIMEOUT(E2eClient::notification(), QStringLiteral("规则已备份"), kWaitMs);
    E2eClient::dismissNotification();

    // Removed again: the next core no longer routes it.
    cores = int(m_e2e.coreStarts().size());
    rules->customRules()->proxyList()->removeButton(0)->click();
    QVERIFY2(restarted(cores), "no reconnect after removing the rule");
    QVERIFY(!routes(m_e2e.writtenConfig(), kRule, "proxy"));

    // What the backup holds: the rule, as the codec reads it back.
    QFile written(backup);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(RulesBackup::decode(written.readAll()).proxyRules, QStringList{kRule});

    // Another account on this machine takes the backup in: after the
    // confirmation the rule is back, and importing does not reconnect.
    QVERIFY2(m_e2e.signOut(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(QStringLiteral("fresh@orvex.test"), QStringLiteral("fresh-pass-1")),
             qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.dismissAnnouncement(), qPrintable(m_e2e.error()));
    QVERIFY(m_e2e.openTab(1));
    rules = E2eClient::visible<RulesPage>();
    QVERIFY(rules);
    QVERIFY(rules->customRules()->proxyList()->shownRules().isEmpty());
    cores = int(m_e2e.coreStarts().size());
    QVERIFY(E2eClient::tap(rules->customRules()->importLink()));
    QVERIFY2(m_e2e.answerFileDialog(backup), qPrintable(m_e2e.error()));
    OverlayDialog *confirm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (confirm = E2eClient::visible<OverlayDialog>()) && confirm->titleText() == QStringLiteral("确认导入"), kWaitMs);
    QVERIFY(E2eClient::tap(confirm->buttons().at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(E2eClient::notification(), QStringLiteral("导入成功：1 条"), kWaitMs);
    QCOMPARE(container().read(customProxyRulesProvider), QStringList{kRule});
    QCOMPARE(rules->customRules()->proxyList()->shownRules(), QStringList{kRule});
    QCOMPARE(int(m_e2e.coreStarts().size()), cores);
}

QTEST_MAIN(TestEndToEndRules)
#include "tst_end_to_end_rules.moc"
