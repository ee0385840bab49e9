// The plan backpack over the stand-in panel: the active plan's figures and
// the backpack's traffic text, the usage bar's colour, and switching: the
// confirmation, the switch itself, the one-a-month rule with the time the
// panel names, and the empty and failed backpack.

#include "pages/backpack/backpack_page.h"
#include "pages/store_fixture.h"
#include "support/drain_events.h"
#include "support/gui_body_texts.h"
#include "widgets/theme.h"

#include <QProgressBar>
#include <QToolButton>

namespace {

// One wait bound, taken from the fixture, serves every qWaitFor and QTRY in this file.
constexpr int kWaitMs = StoreFixture::kWaitMs;
// 2^30 bytes; the tables and replies give traffic as multiples of it.
const qint64 GiB = qint64(1) << 30;
const QString kBackpackPath = QStringLiteral("/api/v1/backpack");

} // namespace

// m_f lives for the whole run: it is started once in initTestCase, reset before each test
// function, and its window is dropped after each one.
class TestBackpackPage : public QObject {
    Q_OBJECT
private:
    StoreFixture m_f;

    // Creates the page in the fixture's container, makes it the stack's root and waits until its
    // first load ends. A timeout returns nullptr, which each caller rejects with QVERIFY(page).
    BackpackPage *loaded()
    {
        auto *page = new BackpackPage(m_f.container.get());
        m_f.stack->setRoot(QStringLiteral("page"), page);
        if (!QTest::qWaitFor([page] { return !page->loading(); }, kWaitMs))
            return nullptr;
        return page;
    }
    // The backpack the panel answers from now on.
    void serve(const QByteArray &reply)
    {
        // The lambda holds its own copy of the reply and parses it on every GET, so each request
        // gets the same body.
        m_f.panel.service->route("GET", kBackpackPath,
                                 [reply](StandinPanelRequest &) { return StandinPanelReply::ok(parseJson(reply)); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // If the fixture cannot start, this failure skips every test function of the class.
        QVERIFY(m_f.start());
    }
    void init() { m_f.reset(); }
    void cleanup() { m_f.window.reset(); }

    // Total, used, remaining and ratio of the active plan.
    void figures_data()
    {
        // -1 leaves transfer_enable or used_traffic unset on the item, so the rows can test absent
        // values.
        QTest::addColumn<qint64>("quota"); // -1: absent
        QTest::addColumn<qint64>("planTraffic");
        QTest::addColumn<qint64>("used"); // -1: absent
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<double>("ratio");
        // With a 100 GiB quota and 25 GiB used, total is 100 GiB, remaining is 75 GiB and ratio is
        // 0.25; the 500 GiB plan traffic is ignored.
        QTest::newRow("quota wins over plan traffic")
            << 100 * GiB << 500 * GiB << 25 * GiB << 100 * GiB << 75 * GiB << 0.25;
        QTest::newRow("plan traffic without quota")
            << qint64(-1) << 200 * GiB << 50 * GiB << 200 * GiB << 150 * GiB << 0.25;
        // Use beyond the total clamps remaining to 0 and ratio to 1.0. A total of 0 gives ratio
        // 0.0, and unknown use counts as nothing used.
        QTest::newRow("used above total") << 10 * GiB << qint64(0) << 12 * GiB << 10 * GiB << qint64(0) << 1.0;
        QTest::newRow("total of zero") << qint64(0) << 100 * GiB << 5 * GiB << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("used unknown") << 10 * GiB << qint64(0) << qint64(-1) << 10 * GiB << 10 * GiB << 0.0;
    }
    void figures()
    {
        QFETCH(qint64, quota);
        QFETCH(qint64, planTraffic);
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(qint64, remaining);
        QFETCH(double, ratio);
        BackpackItem item;
        item.planTraffic = planTraffic;
        if (quota >= 0)
            item.transferEnable = quota;
        if (used >= 0)
            item.usedTraffic = used;
        const BackpackFigures f = BackpackFigures::of(item);
        QCOMPARE(f.total, total);
        QCOMPARE(f.remaining, remaining);
        // QCOMPARE on doubles is fuzzy, so computed ratios need not match bit for bit.
        QCOMPARE(f.ratio, ratio);
    }

    void fmtBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero and negative sizes both print 0 B, and there is no plain byte step. For example,
        // 512 bytes is 0.5 KB, and 1023 bytes, about 0.999 KB, rounds to 1.0 KB.
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("no byte step") << qint64(512) << "0.5 KB";
        QTest::newRow("just below a MiB is KB") << qint64(1023) << "1.0 KB";
        QTest::newRow("one MiB") << (qint64(1) << 20) << "1.0 MB";
        // From one GiB up, two decimals are used and no larger unit exists, so 2048 GiB prints as
        // 2048.00 GB.
        QTest::newRow("GiB with two decimals") << 3 * GiB / 2 << "1.50 GB";
        QTest::newRow("terabytes stay GB") << 2048 * GiB << "2048.00 GB";
    }
    void fmtBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(BackpackPage::_fmtBytes(bytes), text);
    }

    // The bar's colour follows the ratio; remaining never goes below 0.
    void activeCard_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<QString>("fill"); // primary, orange, error
        QTest::addColumn<QString>("remaining");
        // With a 100 GiB quota, each used value is also the percentage: 50 stays primary, 71 turns
        // orange, 91 turns error, and 120 keeps error with remaining clamped to 0 B.
        QTest::newRow("half used") << 50 * GiB << "primary"
                                   << "剩余 50.00 GB";
        QTest::newRow("above 70 %") << 71 * GiB << "orange"
                                    << "剩余 29.00 GB";
        QTest::newRow("above 90 %") << 91 * GiB << "error"
                                    << "剩余 9.00 GB";
        QTest::newRow("over the quota") << 120 * GiB << "error"
                                        << "剩余 0 B";
    }
    void activeCard()
    {
        QFETCH(qint64, used);
        QFETCH(QString, fill);
        QFETCH(QString, remaining);
        // %1 is the 500 GiB plan traffic, %2 is the 100 GiB quota that the figures use instead,
        // and %3 is the row's used bytes.
        serve(QStringLiteral(
                  R"({"ret":1,"active":{"id":1,"shop_name":"年付","plan_days":365,"plan_traffic":%1,)"
                  R"("datetime":"2026-01-05","transfer_enable":%2,"used_traffic":%3},"standby":[],"can_switch":true})")
                  .arg(500 * GiB)
                  .arg(100 * GiB)
                  .arg(used)
                  .toUtf8());
        BackpackPage *page = loaded();
        QVERIFY(page);
        QVERIFY(bodyTexts(page).contains(remaining));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("永久")));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("0 天")));
        // With an empty standby list no 背包中 text appears, yet the switching rule line is still
        // shown.
        QVERIFY(!bodyTexts(page).join(QLatin1Char('|')).contains(QStringLiteral("背包中")));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("每月限切换一次 · 切换时当前套餐剩余天数和流量将被快照保存")));
        auto *bar = page->findChild<QProgressBar *>(QStringLiteral("usageBar"));
        QVERIFY(bar);
        const ColorScheme &cs = Theme::scheme();
        // Orange has no scheme entry, so the test names its colour directly.
        const QColor expected = fill == "primary" ? cs.primary : fill == "error" ? cs.error : QColor(0xF9, 0x73, 0x16);
        QCOMPARE(bar->property("fill").value<QColor>(), expected);
        // The bar counts per mille of the 100 GiB quota: used * 10 / GiB gives 710 for 71 GiB, and
        // the 1200 from 120 GiB is capped at 1000.
        QCOMPARE(bar->value(), int(std::min<qint64>(1000, used * 10 / GiB)));
    }

    // The stand-in's backpack: cancelling the confirmation changes nothing;
    // confirming switches, the account follows and the next switch waits
    // for the time the panel names.
    void switchPlan()
    {
        BackpackPage *page = loaded();
        QVERIFY(page);
        QVERIFY(bodyTexts(page).contains(QStringLiteral("当前激活")));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("背包中（2个）")));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("196 天")));
        QCOMPARE(page->switchButtons().size(), 2);

        // Clearing the log first means any activate request found later came from this click.
        m_f.panel.service->clearLogs();
        StoreFixture::click(page->switchButtons().first());
        QDialog *ask = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QStringLiteral("切换套餐"));
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("alertText"))->text(),
                 QStringLiteral("确认切换到「🌙 基础套餐 · 月付」？\n\n• 当前套餐的剩余天数和流量将被快照保存\n"
                                "• 每月只可切换一次\n• 切换后立即生效"));
        // Button 0 cancels: no activate request is sent and the page is not left activating.
        StoreFixture::click(ask->findChild<QPushButton *>(QStringLiteral("alertButton0")));
        drainEvents();
        QVERIFY(!page->activating());
        QVERIFY(!m_f.panel.service->panelLog().contains(QStringLiteral("POST /api/v1/backpack/activate")));

        StoreFixture::click(page->switchButtons().first());
        ask = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(ask);
        // Button 1 confirms. The page's result then names the new plan, forbids further switches
        // and gives the next allowed time, and every switch button is disabled.
        StoreFixture::click(ask->findChild<QPushButton *>(QStringLiteral("alertButton1")));
        QVERIFY(m_f.snackShows(QStringLiteral("套餐切换成功！新套餐已立即生效")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->activating() && !page->loading(), kWaitMs);
        QCOMPARE(page->result()->active->shopName, QStringLiteral("🌙 基础套餐 · 月付"));
        QVERIFY(!page->result()->canSwitch);
        const QString next = page->result()->nextSwitch.value_or(QString());
        QVERIFY(!next.isEmpty());
        QVERIFY(bodyTexts(page).contains(QStringLiteral("本月已切换，下次可切换时间：") + next));
        for (QPushButton *b : page->switchButtons())
            QVERIFY(!b->isEnabled());
        // The signed-in account's plan name follows asynchronously, so it is polled until it
        // matches.
        QTRY_COMPARE_WITH_TIMEOUT(m_f.container->read(authNotifierProvider).value().user->planName,
                                  std::optional<QString>(QStringLiteral("🌙 基础套餐 · 月付")), kWaitMs);

        // The rule is read before anything is asked.
        m_f.panel.service->clearLogs();
        // _activate is called directly because the buttons are disabled. With canSwitch false it
        // stops at an error snack naming the next time, shows no dialog and sends no request.
        runTask(page->_activate(page->result()->standby.first()));
        QVERIFY(m_f.snackShows(QStringLiteral("暂不可切换，下次可切换时间：") + next));
        QCOMPARE(m_f.snackKind(), SnackKind::error);
        QVERIFY(!StoreFixture::visible<QDialog>());
        QVERIFY(m_f.panel.service->panelLog().isEmpty());
    }

    // No switch allowed and no time named: no banner, every button disabled.
    void noSwitchWithoutTime()
    {
        // The reply names no next switch time, so no 本月已切换 banner appears. The 1024 bytes of plan
        // traffic show as 1.0 KB, and the datetime text is shown as sent.
        serve(R"({"ret":1,"active":null,"standby":[{"id":9,"shop_name":"月付","plan_days":30,"plan_traffic":1024,)"
              R"("datetime":"2026-03-01 08:00:00"}],"can_switch":false})");
        BackpackPage *page = loaded();
        QVERIFY(page);
        QVERIFY(!bodyTexts(page).join(QLatin1Char('|')).contains(QStringLiteral("本月已切换")));
        QVERIFY(!bodyTexts(page).contains(QStringLiteral("当前激活")));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("1.0 KB")));
        QVERIFY(bodyTexts(page).contains(QStringLiteral("2026-03-01 08:00:00")));
        QCOMPARE(page->switchButtons().size(), 1);
        QVERIFY(!page->switchButtons().first()->isEnabled());
    }

    // A failed switch: the panel's reason, and the previous body returns.
    void switchRefused()
    {
        m_f.panel.service->route("POST", QStringLiteral("/api/v1/backpack/activate"), [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("套餐已过期，无法切换"));
        });
        BackpackPage *page = loaded();
        QVERIFY(page);
        StoreFixture::click(page->switchButtons().last());
        QDialog *ask = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(ask);
        StoreFixture::click(ask->findChild<QPushButton *>(QStringLiteral("alertButton1")));
        QVERIFY(m_f.snackShows(QStringLiteral("套餐已过期，无法切换")));
        QCOMPARE(m_f.snackKind(), SnackKind::error);
        QTRY_VERIFY_WITH_TIMEOUT(!page->activating(), kWaitMs);
        // After the failure, the same two switch buttons are back.
        QCOMPARE(page->switchButtons().size(), 2);
    }

    // A backpack that cannot be read: the text and "重试"; an empty one.
    void failedThenEmpty()
    {
        m_f.panel.service->route("GET", kBackpackPath, [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("背包服务暂不可用"));
        });
        BackpackPage *page = loaded();
        QVERIFY(page);
        QCOMPARE(page->errorText(), std::optional<QString>(QStringLiteral("背包服务暂不可用")));
        QVERIFY(page->retryButton());
        // The empty backpack is served before the retry so that the retried load reads it; it has
        // no can_switch key.
        serve(R"({"ret":1,"active":null,"standby":[]})");
        StoreFixture::click(page->retryButton());
        QTRY_VERIFY_WITH_TIMEOUT(bodyTexts(page).contains(QStringLiteral("背包为空")), kWaitMs);
        QVERIFY(bodyTexts(page).contains(QStringLiteral("购买套餐后将显示在此处")));
        // refreshButton is present and enabled on the empty backpack.
        QVERIFY(page->refreshButton()->isEnabled());
    }
};

// QTEST_MAIN creates a full application, which the widgets and dialogs here need.
QTEST_MAIN(TestBackpackPage)
#include "tst_backpack_page.moc"
