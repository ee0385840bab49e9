// Per-application routes as a user meets them, offscreen (see E2eClient):
// a preset and a route of the user's own are added, one preset is paused and
// the own route sent direct; the configuration of the next connect routes
// each as chosen and the paused one not at all; the routes are still there
// after the client is closed and started again.

#include "app/orvex_app.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/tunnel_card.h"
#include "pages/rules/add_app_sheet.h"
#include "pages/rules/app_options_sheet.h"
#include "pages/rules/app_routes_list.h"
#include "pages/rules/custom_app_dialog.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/section_block.h"
#include "pages/rules/server_picker_sheet.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "widgets/toggle_switch.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;

template <typename T> T *shown()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *t = dynamic_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

// The outbound the written configuration's domain rules send `domain` to
// ("" when no domain rule names it).
QString outboundOf(const QByteArray &config, const QString &domain)
{
    const auto doc = nlohmann::ordered_json::parse(config.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.contains("route"))
        return {};
    for (const auto &rule : doc["route"]["rules"]) {
        if (!rule.contains("domain_suffix"))
            continue;
        for (const auto &d : rule["domain_suffix"]) {
            if (QString::fromStdString(d.get<std::string>()) == domain)
                return QString::fromStdString(rule.value("outbound", std::string()));
        }
    }
    return {};
}

} // namespace

class TestEndToEndAppRoutes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void routesReachTheCoreAndStay();

private:
    Container &container() { return m_e2e.app()->container(); }
    RulesPage *openApps();
    // Taps the row of the route named `name` in the applications list.
    bool openRoute(RulesPage *rules, const QString &name);
    void addPreset(RulesPage *rules, const QString &id);

    E2eClient m_e2e;
};

void TestEndToEndAppRoutes::initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }

RulesPage *TestEndToEndAppRoutes::openApps()
{
    if (!m_e2e.openTab(1))
        return nullptr;
    RulesPage *rules = E2eClient::visible<RulesPage>();
    _RulesTabBar *bar = rules->customRules()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    return rules;
}

bool TestEndToEndAppRoutes::openRoute(RulesPage *rules, const QString &name)
{
    for (QWidget *row : rules->customRules()->appsList()->rows()) {
        auto *label = row->findChild<_ElidedLabel *>(QStringLiteral("routeName"));
        if (label && label->fullText() == name) {
            if (!E2eClient::tap(row))
                return false;
            return QTest::qWaitFor([] { return shown<_AppOptionsSheet>() != nullptr; }, kWaitMs);
        }
    }
    return false;
}

void TestEndToEndAppRoutes::addPreset(RulesPage *rules, const QString &id)
{
    QVERIFY(E2eClient::tap(rules->customRules()->appAddRow()->addButton()));
    _AddAppSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = shown<_AddAppSheet>()) != nullptr, kWaitMs);
    for (_PresetCell *cell : sheet->cells()) {
        if (cell->preset().id == id) {
            QVERIFY(E2eClient::tap(cell));
            QTRY_VERIFY_WITH_TIMEOUT(!shown<_AddAppSheet>(), kWaitMs);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("preset %1 not offered").arg(id)));
}

void TestEndToEndAppRoutes::routesReachTheCoreAndStay()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    RulesPage *rules = openApps();
    QVERIFY(rules);

    // Two presets; Netflix is paused.
    addPreset(rules, QStringLiteral("chatgpt"));
    addPreset(rules, QStringLiteral("netflix"));
    QTRY_COMPARE_WITH_TIMEOUT(rules->customRules()->appsList()->rows().size(), 2, kWaitMs);
    QVERIFY(openRoute(rules, QStringLiteral("Netflix")));
    _AppOptionsSheet *options = shown<_AppOptionsSheet>();
    QVERIFY(E2eClient::tap(options->enableRow()->toggle()));
    QVERIFY(E2eClient::tap(options->saveButton()));
    QTRY_VERIFY_WITH_TIMEOUT(!shown<_AppOptionsSheet>(), kWaitMs);

    // A route of the user's own, two domains, then sent direct.
    QVERIFY(E2eClient::tap(rules->customRules()->appAddRow()->customButton()));
    _AddCustomAppDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shown<_AddCustomAppDialog>()) != nullptr, kWaitMs);
    dialog->nameField()->insert(QStringLiteral("内网工具")); // as an input method commits it
    QTest::keyClicks(dialog->domainsField(), QStringLiteral("corp-a.example, corp-b.example"));
    QVERIFY(E2eClient::tap(dialog->addButton()));
    QTRY_VERIFY_WITH_TIMEOUT(!shown<_AddCustomAppDialog>(), kWaitMs);
    QVERIFY(openRoute(rules, QStringLiteral("内网工具")));
    options = shown<_AppOptionsSheet>();
    QVERIFY(E2eClient::tap(options->routeRow()));
    _ServerPickerSheet *picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (picker = shown<_ServerPickerSheet>()) != nullptr && picker->state() == QLatin1String("list"), kWaitMs);
    QVERIFY(E2eClient::tap(picker->rows().first())); // 直连
    QTRY_COMPARE_WITH_TIMEOUT(options->action(), QStringLiteral("direct"), kWaitMs);
    QVERIFY(E2eClient::tap(options->saveButton()));
    QTRY_VERIFY_WITH_TIMEOUT(!shown<_AppOptionsSheet>(), kWaitMs);
    QStringList seconds;
    for (const AppRoute &r : container().read(appRoutesProvider))
        seconds << r.name + QLatin1Char(' ') + _AppRoutesList::secondLine(r) + (r.enabled ? "" : " (paused)");
    QCOMPARE(seconds, (QStringList{"ChatGPT 代理", "Netflix 代理 (paused)", "内网工具 直连"}));

    // The next connect routes them.
    QVERIFY(m_e2e.openTab(0));
    HomePage *home = E2eClient::visible<HomePage>();
    QTRY_VERIFY_WITH_TIMEOUT(!container().read(serversProvider).isLoading(), kWaitMs);
    QVERIFY(E2eClient::tap(home->tunnelCard()->connectButton()));
    QTRY_VERIFY_WITH_TIMEOUT(container().read(tunnelStatusProvider) == TunnelStatus::connected, kWaitMs);
    const QByteArray config = m_e2e.writtenConfig();
    const QStringList outbounds{
        outboundOf(config, QStringLiteral("chatgpt.com")), outboundOf(config, QStringLiteral("openai.com")),
        outboundOf(config, QStringLiteral("corp-a.example")), outboundOf(config, QStringLiteral("corp-b.example")),
        outboundOf(config, QStringLiteral("netflix.com"))};
    // On a failure, the configuration as the core got it.
    QVERIFY2(outbounds == (QStringList{"proxy", "proxy", "direct", "direct", QString()}),
             qPrintable(outbounds.join(QLatin1Char(',')) + QLatin1Char('\n') + QString::fromUtf8(config)));

    // Closed and started again: the routes are where they were.
    QVERIFY2(m_e2e.restart(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    rules = openApps();
    QVERIFY(rules);
    QTRY_COMPARE_WITH_TIMEOUT(rules->customRules()->appsList()->rows().size(), 3, kWaitMs);
    QStringList after;
    for (const AppRoute &r : container().read(appRoutesProvider))
        after << r.name + QLatin1Char(' ') + _AppRoutesList::secondLine(r) + (r.enabled ? "" : " (paused)");
    QCOMPARE(after, seconds);
}

QTEST_MAIN(TestEndToEndAppRoutes)
#include "tst_end_to_end_app_routes.moc"
