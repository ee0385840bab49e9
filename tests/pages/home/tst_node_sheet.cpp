#include <QtTest>

#include "home_fixture.h"
#include "pages/home/flag_glyphs.h"
#include "pages/home/node_list_model.h"
#include "pages/home/node_sheet.h"
#include "platform/async/one_shot.h"
#include "platform/errors/panel_exception.h"
#include "support/scripted_panel_adapter.h"
#include "support/standin_core_fixture.h"
#include "widgets/action_button.h"
#include "widgets/bottom_sheet.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

#include <algorithm>

// The node sheet against loopback TCP servers: calibrated latencies with a
// fixed random part, timeouts, the connectivity marks, the update banner and
// the body's states. Rows are read as a screen reader reads them: through
// the list's accessible items.
class TestNodeSheet : public QObject {
    Q_OBJECT

    // A connect that takes the time the test scripts for the server's port
    // (-1: refused), waits a little so the connects of one run overlap, and
    // records what it was asked.
    struct ScriptedProbe {
        QHash<int, qint64> elapsedByPort;
        QStringList asked; // "host:port/timeout"
        int inFlight = 0;
        int mostInFlight = 0;

        void install()
        {
            NodeSheet::setProbe([this](QString host, int port, int timeoutMs) -> QCoro::Task<std::optional<qint64>> {
                asked << QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(timeoutMs);
                ++inFlight;
                mostInFlight = std::max(mostInFlight, inFlight);
                co_await pause(30);
                --inFlight;
                const qint64 ms = elapsedByPort.value(port, -1);
                if (ms < 0)
                    co_return std::nullopt;
                co_return ms;
            });
        }
    };

    // What row `row` says to a screen reader: its shown texts joined by " / "
    // (name, protocol, rate, then the marks at its right).
    static QString rowText(NodeSheet *sheet, int row)
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(sheet->listView());
        QAccessibleInterface *item = list ? list->child(row) : nullptr;
        return item ? item->text(QAccessible::Name) : QString();
    }
    // The marks a row shows at its right: "✓" or "✗", the latency text,
    // or the selected mark "✔".
    static QStringList marks(NodeSheet *sheet, int row)
    {
        return rowText(sheet, row).split(QStringLiteral(" / ")).mid(3);
    }
    // The mark of one kind ("latency", "connectivity", "selected"), empty when
    // the row does not show it.
    static QString part(NodeSheet *sheet, int row, const char *kind)
    {
        for (const QString &m : marks(sheet, row)) {
            const bool connectivity = m == QStringLiteral("✓") || m == QStringLiteral("✗");
            const bool selected = m == QStringLiteral("✔");
            if (qstrcmp(kind, "connectivity") == 0 ? connectivity
                : qstrcmp(kind, "selected") == 0   ? selected
                                                   : !connectivity && !selected)
                return m;
        }
        return {};
    }
    static QString badgeText(NodeSheet *sheet, int row) { return part(sheet, row, "latency"); }
    // A click on row `row` where the user would click it.
    static void tapRow(NodeSheet *sheet, int row)
    {
        QListView *view = sheet->listView();
        const QModelIndex at = view->model()->index(row, 0);
        view->scrollTo(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
    }

    struct Sheet {
        PageFixture f;
        NodeSheet *sheet;
        QList<Server> chosen;
        Sheet(const HomeSetup &s, std::optional<qint64> selected = std::nullopt) : f(s.overrides())
        {
            sheet = new NodeSheet(
                selected, [this](Server srv) { chosen << srv; }, nullptr, f.container.get());
            f.stack->setRoot(QStringLiteral("sheet"), sheet);
        }
    };

    // A port on which nothing listens (connects are refused at once).
    static quint16 closedPort() { return StandinCoreFixture::freePort(); }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup()
    {
        NodeSheet::setRandomSource({});
        NodeSheet::setProbe({});
    }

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
        QTRY_COMPARE(t.sheet->rowCount(), 2);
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
        QTRY_COMPARE(t.sheet->rowCount(), 2);
        t.sheet->connectivityButton()->click();
        QVERIFY(t.sheet->testingConnectivity());
        QVERIFY(!t.sheet->latencyButton()->isEnabled());
        QVERIFY(!t.sheet->updateButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!t.sheet->testingConnectivity(), 8000);
        QCOMPARE(t.sheet->connectivity().value(1), true);
        QCOMPARE(t.sheet->connectivity().value(2), false);
        QVERIFY(t.sheet->latencies().isEmpty());
    }

    // A refused node ends its test at once, not after the 5-second
    // time-out, so the buttons come back (measured on the test's clock).
    void refusedNodeEndsTheTestAtOnce_data()
    {
        QTest::addColumn<bool>("latency"); // else connectivity
        QTest::newRow("latency") << true;
        QTest::newRow("connectivity") << false;
    }
    void refusedNodeEndsTheTestAtOnce()
    {
        QFETCH(bool, latency);
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a"), QStringLiteral("127.0.0.1"), closedPort())};
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 1);
        QElapsedTimer clock;
        clock.start();
        (latency ? t.sheet->latencyButton() : t.sheet->connectivityButton())->click();
        QTRY_VERIFY_WITH_TIMEOUT(!t.sheet->testingLatency() && !t.sheet->testingConnectivity(), 8000);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(t.sheet->latencyButton()->isEnabled() && t.sheet->connectivityButton()->isEnabled());
        if (latency)
            QVERIFY(t.sheet->latencies().contains(1) && !t.sheet->latencies().value(1));
        else
            QCOMPARE(t.sheet->connectivity().value(1, true), false);
    }

    void bodyStates()
    {
        {
            HomeSetup s; // empty list
            Sheet t(s);
            QTRY_VERIFY(t.sheet->bodyText().contains(QStringLiteral("暂无可用节点")));
            QCOMPARE(t.sheet->rowCount(), 0);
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
        QTRY_COMPARE(t.sheet->rowCount(), 2);
        t.sheet->updateButton()->click();
        QTRY_VERIFY(t.sheet->bannerText().has_value());
        QCOMPARE(*t.sheet->bannerText(), QStringLiteral("更新成功，共 2 个节点"));
        QVERIFY(t.sheet->bannerSuccess());
        QTRY_VERIFY_WITH_TIMEOUT(!t.sheet->bannerText().has_value(), 5000); // 3-second banner
        QCOMPARE(NodeSheet::updateBannerText(12, QStringLiteral("timeout")),
                 QStringLiteral("使用缓存节点（共12个），更新失败：timeout"));
        // An empty subscription is no cache: its own reason alone.
        QCOMPARE(
            NodeSheet::updateBannerText(0, QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）")),
            QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）"));
    }

    void choosing()
    {
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a")), server(2, QStringLiteral("b"))};
        Sheet t(s, 2);
        QTRY_COMPARE(t.sheet->rowCount(), 2);
        tapRow(t.sheet, 0);
        QCOMPARE(t.chosen.size(), 1);
        QCOMPARE(t.chosen.first().id, qint64(1));
        // The keyboard chooses too: Enter on the focused row.
        t.sheet->listView()->setCurrentIndex(t.sheet->model()->index(1));
        QTest::keyClick(t.sheet->listView(), Qt::Key_Return);
        QCOMPARE(t.chosen.size(), 2);
        QCOMPARE(t.chosen.last().id, qint64(2));
        s.tunnel->setState(TunnelStatus::switching, std::nullopt);
        tapRow(t.sheet, 1);
        QTest::keyClick(t.sheet->listView(), Qt::Key_Return);
        QCOMPARE(t.chosen.size(), 2); // switching: rows ignore taps
    }

    // The sheet's own arithmetic over scripted connect times: one divisor per
    // run (drawn once, however many servers), rounding, the 1 ... 9999 clamp,
    // failures as "超时", all connects started together with a 5-second limit.
    void latencyRun_data()
    {
        QTest::addColumn<QList<double>>("draws");   // the random source's answers, in order
        QTest::addColumn<QList<qint64>>("elapsed"); // per server; -1 refused
        QTest::addColumn<QList<int>>("shown");      // per server; -1 "超时"
        QTest::newRow("k 2.5: 300 ms, 1 ms, refused, very slow")
            << QList<double>{0.5} << QList<qint64>{300, 1, -1, 50000} << QList<int>{120, 1, -1, 9999};
        QTest::newRow("k just under 3") << QList<double>{0.999999} << QList<qint64>{300, 0} << QList<int>{100, 1};
        // A second draw inside the run would turn 210 ms into 70 and break the order.
        QTest::newRow("one divisor keeps the order")
            << QList<double>{0.0, 0.99, 0.99} << QList<qint64>{200, 210, 220} << QList<int>{100, 105, 110};
    }
    void latencyRun()
    {
        QFETCH(QList<double>, draws);
        QFETCH(QList<qint64>, elapsed);
        QFETCH(QList<int>, shown);
        ScriptedProbe probe;
        HomeSetup s;
        QList<Server> list;
        for (int i = 0; i < elapsed.size(); ++i) {
            const int port = 4000 + i;
            list << server(10 + i, QStringLiteral("n%1").arg(i), QStringLiteral("10.0.0.%1").arg(i), port);
            probe.elapsedByPort.insert(port, elapsed[i]);
        }
        s.servers = list;
        probe.install();
        int next = 0;
        NodeSheet::setRandomSource([&] { return draws[std::min<int>(next++, int(draws.size()) - 1)]; });
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), list.size());
        t.sheet->latencyButton()->click();
        QTRY_VERIFY(!t.sheet->testingLatency());

        QCOMPARE(probe.mostInFlight, int(list.size()));
        QStringList expectedAsks;
        for (const Server &srv : list)
            expectedAsks << QStringLiteral("%1:%2/5000").arg(srv.host).arg(srv.port);
        QCOMPARE(probe.asked, expectedAsks);
        const auto shared = t.f.container->read(serverLatenciesProvider);
        for (int i = 0; i < list.size(); ++i) {
            const std::optional<int> want = shown[i] < 0 ? std::nullopt : std::optional<int>(shown[i]);
            const qint64 id = list[i].id;
            QCOMPARE(t.sheet->latencies().value(id), want);
            QVERIFY(shared.contains(id));
            QCOMPARE(shared.value(id), want);
            QCOMPARE(badgeText(t.sheet, i), want ? QStringLiteral("%1ms").arg(*want) : QStringLiteral("超时"));
        }
        QTRY_VERIFY(t.sheet->note()->isVisible());
        QCOMPARE(t.sheet->note()->text(), QStringLiteral("* 延迟已校准，仅供参考，不代表实际网速"));
    }

    // The header while each action runs: labels, and which buttons can start.
    void actionButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("labels"); // latency, connectivity, update
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("idle") << "" << QStringList{"测延迟", "连通性", "更新"} << QList<bool>{true, true, true};
        QTest::newRow("latency") << "latency" << QStringList{"测延迟中…", "连通性", "更新"}
                                 << QList<bool>{false, false, false};
        QTest::newRow("connectivity") << "connectivity" << QStringList{"测延迟", "测试中…", "更新"}
                                      << QList<bool>{false, false, false};
        // Either test may start while an update runs.
        QTest::newRow("update") << "update" << QStringList{"测延迟", "连通性", "更新中…"}
                                << QList<bool>{true, true, false};
    }
    void actionButtons()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, labels);
        QFETCH(QList<bool>, enabled);
        ScriptedProbe probe;
        probe.elapsedByPort.insert(1, 40);
        probe.install();
        HomeSetup s;
        const QList<Server> list{server(1, QStringLiteral("a"))};
        s.servers = list;
        bool slow = false;
        s.extra << overrideWith(serversProvider, [list, &slow](Ref) -> QCoro::Task<QList<Server>> {
            if (slow)
                co_await pause(300);
            co_return list;
        });
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 1);
        slow = true;
        if (action == QLatin1String("latency"))
            t.sheet->latencyButton()->click();
        else if (action == QLatin1String("connectivity"))
            t.sheet->connectivityButton()->click();
        else if (action == QLatin1String("update"))
            t.sheet->updateButton()->click();
        const QList<QPushButton *> buttons{t.sheet->latencyButton(), t.sheet->connectivityButton(),
                                           t.sheet->updateButton()};
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->text(), labels[i]);
            QCOMPARE(buttons[i]->isEnabled(), enabled[i]);
        }
        if (action == QLatin1String("update")) {
            // A latency test started during the update runs and ends on its own.
            t.sheet->latencyButton()->click();
            QVERIFY(t.sheet->testingLatency());
            QTRY_VERIFY(!t.sheet->updating());
            QTRY_VERIFY(!t.sheet->testingLatency());
        }
        QTRY_VERIFY(!t.sheet->testingLatency() && !t.sheet->testingConnectivity() && !t.sheet->updating());
        for (int i = 0; i < buttons.size(); ++i)
            QVERIFY(buttons[i]->isEnabled());
        QCOMPARE(t.sheet->latencyButton()->text(), QStringLiteral("测延迟"));
        QCOMPARE(t.sheet->connectivityButton()->text(), QStringLiteral("连通性"));
        QCOMPARE(t.sheet->updateButton()->text(), QStringLiteral("更新"));
    }

    // The refetch reads the panel adapter's last subscription failure: with
    // one, the cached list is announced in red.
    void updateReadsSubscriptionError_data()
    {
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("success");
        QTest::newRow("fresh list") << ""
                                    << "更新成功，共 12 个节点" << true;
        QTest::newRow("cache after a failed download")
            << "Exception: 订阅下载失败"
            << "使用缓存节点（共12个），更新失败：Exception: 订阅下载失败" << false;
    }
    void updateReadsSubscriptionError()
    {
        QFETCH(QString, error);
        QFETCH(QString, banner);
        QFETCH(bool, success);
        auto panel = std::make_shared<ScriptedPanelAdapter>();
        HomeSetup s;
        QList<Server> list;
        for (int i = 1; i <= 12; ++i)
            list << server(i, QStringLiteral("n%1").arg(i));
        s.servers = list;
        s.extra << overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(panel));
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 12);
        if (!error.isEmpty())
            panel->subscriptionError = error;
        t.sheet->updateButton()->click();
        QTRY_VERIFY(!t.sheet->updating());
        QCOMPARE(t.sheet->bannerText().value_or(QString()), banner);
        QCOMPARE(t.sheet->bannerSuccess(), success);
        QCOMPARE(t.sheet->rowCount(), 12);
        // The close cross hides it at once, and the timer finds nothing left.
        t.sheet->closeBanner();
        QVERIFY(!t.sheet->bannerText());
    }

    // An update clears both tests' marks; the note goes with the latencies.
    void updateClearsResults()
    {
        ScriptedProbe probe;
        probe.elapsedByPort.insert(1, 80);
        probe.install();
        NodeSheet::setRandomSource([] { return 0.0; });
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a"))};
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 1);
        t.sheet->latencyButton()->click();
        QTRY_VERIFY(!t.sheet->testingLatency());
        t.sheet->connectivityButton()->click();
        QTRY_VERIFY(!t.sheet->testingConnectivity());
        QCOMPARE(t.sheet->latencies().size(), 1);
        QCOMPARE(t.sheet->connectivity().size(), 1);
        QTRY_VERIFY(t.sheet->note()->isVisible());
        t.sheet->updateButton()->click();
        QVERIFY(t.sheet->latencies().isEmpty());
        QVERIFY(t.sheet->connectivity().isEmpty());
        QTRY_VERIFY(!t.sheet->updating());
        QTRY_VERIFY(t.sheet->note()->isHidden());
        QCOMPARE(badgeText(t.sheet, 0), QString());
        // The node bar's copy stays until a new run overwrites it.
        QCOMPARE(t.f.container->read(serverLatenciesProvider).value(1), std::optional<int>(40));
    }

    // The body while the list loads, then the cards.
    void loadingSpinner()
    {
        HomeSetup s;
        const QList<Server> list{server(1, QStringLiteral("a"))};
        s.extra << overrideWith(serversProvider, [list](Ref) -> QCoro::Task<QList<Server>> {
            co_await pause(200);
            co_return list;
        });
        Sheet t(s);
        QVERIFY(t.sheet->showsSpinner());
        QCOMPARE(t.sheet->rowCount(), 0);
        QTRY_COMPARE(t.sheet->rowCount(), 1);
        QVERIFY(!t.sheet->showsSpinner());
    }

    // Inside its bottom sheet a tap hands the server over first and then closes.
    void tapClosesSheet()
    {
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a")), server(2, QStringLiteral("b"))};
        PageFixture f(s.overrides());
        QList<qint64> chosen;
        bool openWhenChosen = false;
        NodeSheet *sheet = nullptr;
        sheet = new NodeSheet(
            std::nullopt,
            [&](Server srv) {
                chosen << srv.id;
                BottomSheet *holder = BottomSheet::of(sheet);
                openWhenChosen = holder && !holder->isClosing();
            },
            nullptr, f.container.get());
        QPointer<BottomSheet> holder = BottomSheet::open(f.stack, sheet, SheetOptions{0.67});
        QTRY_COMPARE(sheet->rowCount(), 2);
        tapRow(sheet, 1);
        QCOMPARE(chosen, QList<qint64>{2});
        QVERIFY(openWhenChosen);
        QVERIFY(!holder || holder->isClosing());
        QTRY_VERIFY(holder.isNull());
    }

    // What a card shows at its right: the selected mark until a test has a
    // result for it, then the badges; the flag badge uses the sheet's table.
    void cardMarks()
    {
        ScriptedProbe probe;
        probe.elapsedByPort.insert(1, 40);
        probe.install();
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("SINGAPORE 01"), QStringLiteral("127.0.0.1"), 1),
                                  server(2, QStringLiteral("香港 02"), QStringLiteral("127.0.0.1"), 2)};
        Sheet t(s, 1);
        QTRY_COMPARE(t.sheet->rowCount(), 2);
        QCOMPARE(part(t.sheet, 0, "selected"), QStringLiteral("✔"));
        QCOMPARE(part(t.sheet, 1, "selected"), QString());
        const QModelIndex first = t.sheet->model()->index(0);
        QCOMPARE(first.data(NodeListModel::FlagRole).toString(), QStringLiteral("🇮🇳"));
        QCOMPARE(first.data(NodeListModel::RegionRole).toString(), QStringLiteral("SI"));
        QCOMPARE(rowText(t.sheet, 0), QStringLiteral("SINGAPORE 01 / VLESS / 倍率 1.5x / ✔"));

        t.sheet->connectivityButton()->click();
        QTRY_VERIFY(!t.sheet->testingConnectivity());
        QCOMPARE(part(t.sheet, 0, "connectivity"), QStringLiteral("✓"));
        QCOMPARE(part(t.sheet, 1, "connectivity"), QStringLiteral("✗"));
        QCOMPARE(part(t.sheet, 0, "selected"), QString());
        QCOMPARE(badgeText(t.sheet, 0), QString());
        QCOMPARE(rowText(t.sheet, 0), QStringLiteral("SINGAPORE 01 / VLESS / 倍率 1.5x / ✓"));
    }

    // A result redraws its own row only: a list of 500 nodes rebuilt in full
    // on every result piled up its cards faster than they were deleted
    // (gigabytes within one run) and took minutes per test.
    void aResultRedrawsItsRowOnly_data()
    {
        QTest::addColumn<bool>("latency"); // else connectivity
        QTest::newRow("latency") << true;
        QTest::newRow("connectivity") << false;
    }
    void aResultRedrawsItsRowOnly()
    {
        QFETCH(bool, latency);
        // Each port answers when the test says so.
        QHash<int, OneShot<std::optional<qint64>>> answers;
        for (int port = 1; port <= 3; ++port)
            answers.insert(port, {});
        NodeSheet::setProbe([answers](QString, int port, int) -> QCoro::Task<std::optional<qint64>> {
            const OneShot<std::optional<qint64>> answer = answers.value(port);
            co_return co_await answer;
        });
        NodeSheet::setRandomSource([] { return 0.0; });
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a"), QStringLiteral("127.0.0.1"), 1),
                                  server(2, QStringLiteral("b"), QStringLiteral("127.0.0.1"), 2),
                                  server(3, QStringLiteral("c"), QStringLiteral("127.0.0.1"), 3)};
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 3);
        (latency ? t.sheet->latencyButton() : t.sheet->connectivityButton())->click();
        const auto mark = [&](int row) {
            return latency ? badgeText(t.sheet, row) : part(t.sheet, row, "connectivity");
        };
        QSignalSpy changed(t.sheet->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(t.sheet->model(), &QAbstractItemModel::modelReset);

        answers.value(2).deliver(40);
        QTRY_VERIFY(latency ? t.sheet->latencies().contains(2) : t.sheet->connectivity().contains(2));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(t.sheet->rowCount(), 3);
        QCOMPARE(mark(1), latency ? QStringLiteral("20ms") : QStringLiteral("✓"));
        QCOMPARE(mark(0), QString());
        QCOMPARE(mark(2), QString());

        answers.value(1).deliver(std::nullopt);
        answers.value(3).deliver(10);
        QTRY_VERIFY(!t.sheet->testingLatency() && !t.sheet->testingConnectivity());
        QCOMPARE(changed.size(), 3);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(mark(0), latency ? QStringLiteral("超时") : QStringLiteral("✗"));
        QCOMPARE(mark(1), latency ? QStringLiteral("20ms") : QStringLiteral("✓"));
        QCOMPARE(mark(2), latency ? QStringLiteral("5ms") : QStringLiteral("✓"));
    }

    // A sheet closed while its latency test runs: the node bar's map still
    // gets every result.
    void closedSheetStillFeedsTheBar()
    {
        ScriptedProbe probe;
        probe.elapsedByPort.insert(1, 60);
        probe.install();
        NodeSheet::setRandomSource([] { return 0.0; });
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a"), QStringLiteral("127.0.0.1"), 1),
                                  server(2, QStringLiteral("b"), QStringLiteral("127.0.0.1"), 2)};
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 2);
        t.sheet->latencyButton()->click();
        QVERIFY(t.sheet->testingLatency());
        delete t.sheet;
        QTRY_COMPARE(t.f.container->read(serverLatenciesProvider).size(), 2);
        const auto shared = t.f.container->read(serverLatenciesProvider);
        QCOMPARE(shared.value(1), std::optional<int>(30));
        QVERIFY(shared.contains(2) && !shared.value(2));
    }
    // The failed and empty states offer their action in the app's primary
    // button style, and the failure line reads the panel's message without
    // the "Exception: " its text form starts with, as other screens show it.
    void bodyStateActions_data()
    {
        QTest::addColumn<QString>("failure"); // "panel", "other"; empty: an empty list
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("button");
        QTest::newRow("panel failure") << "panel"
                                       << "加载失败：订阅获取失败"
                                       << "重试";
        // Only a leading one goes.
        QTest::newRow("other failure") << "other"
                                       << "加载失败：网络错误：Exception: 订阅获取失败"
                                       << "重试";
        QTest::newRow("empty list") << ""
                                    << "▤暂无可用节点"
                                    << "重新获取";
    }
    void bodyStateActions()
    {
        QFETCH(QString, failure);
        QFETCH(QString, body);
        QFETCH(QString, button);
        HomeSetup s;
        int fetches = 0;
        s.extra << overrideWith(serversProvider, [failure, &fetches](Ref) -> QCoro::Task<QList<Server>> {
            ++fetches;
            if (failure == QLatin1String("panel"))
                throw PanelException(QStringLiteral("订阅获取失败"));
            if (failure == QLatin1String("other"))
                throw std::runtime_error("网络错误：Exception: 订阅获取失败");
            co_return QList<Server>{};
        });
        Sheet t(s);
        QTRY_COMPARE(t.sheet->bodyText(), body);
        auto *retry = qobject_cast<ActionButton *>(t.sheet->retryButton());
        QVERIFY(retry);
        QCOMPARE(retry->text(), button);
        QCOMPARE(retry->look(), ButtonLook::filled);
        QVERIFY(retry->isVisibleTo(&t.f.window));
        const int before = fetches;
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(fetches, before + 1);
    }

    // Names are shown as written (no markup drawn, no direction overrides),
    // and every row of a long list is reachable by a screen reader.
    void rowsAsAScreenReaderReadsThem()
    {
        HomeSetup s;
        QList<Server> list{server(1, QStringLiteral("<b>香港</b> \u202E10"))};
        for (int i = 2; i <= 300; ++i)
            list << server(i, QStringLiteral("日本 %1").arg(i));
        s.servers = list;
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 300);
        QCOMPARE(t.sheet->listView()->accessibleName(), QStringLiteral("代理节点"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(t.sheet->listView());
        QVERIFY(iface);
        QCOMPARE(iface->childCount(), 300);
        QCOMPARE(rowText(t.sheet, 0), QStringLiteral("<b>香港</b> 10 / VLESS / 倍率 1.5x"));
        QCOMPARE(rowText(t.sheet, 299), QStringLiteral("日本 300 / VLESS / 倍率 1.5x"));
        QCOMPARE(t.sheet->model()->index(0).data(Qt::DisplayRole).toString(), QStringLiteral("<b>香港</b> 10"));
    }

    // Each flag is drawn once and then reused, however many rows show it
    // and however often they are painted again.
    void flagsAreDrawnOncePerFlag()
    {
        HomeSetup s;
        QList<Server> list;
        for (int i = 1; i <= 200; ++i)
            list << server(i, (i % 2 ? QStringLiteral("巴西 %1") : QStringLiteral("土耳其 %1")).arg(i));
        s.servers = list;
        Sheet t(s);
        QTRY_COMPARE(t.sheet->rowCount(), 200);
        const int before = FlagGlyphs::drawnCount();
        QListView *view = t.sheet->listView();
        view->grab();
        view->scrollToBottom();
        view->grab();
        view->scrollToTop();
        view->grab();
        QVERIFY2(FlagGlyphs::drawnCount() - before <= 2,
                 qPrintable(QString::number(FlagGlyphs::drawnCount() - before)));
    }
};

QTEST_MAIN(TestNodeSheet)
#include "tst_node_sheet.moc"
