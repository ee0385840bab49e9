// The home tab disconnected and connected, the node sheet before, during
// and after a latency test and after a connectivity test, and its failed
// list with the retry button in both themes.

#include "pages/home/home_fixture.h"
#include "pages/home/home_page.h"
#include "pages/home/node_sheet.h"
#include "pages/home/speed_chart.h"
#include "pages/home/tunnel_card.h"
#include "platform/async/one_shot.h"
#include "platform/errors/panel_exception.h"
#include "screenshot_set.h"
#include "widgets/bottom_sheet.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QPushButton>
#include <QTest>

// The list could not be fetched: the panel's message and the retry button.
static void nodeSheetFailedShots(const QString &out)
{
    // Each theme builds a fresh fixture whose servers provider fails. The sheet therefore shows
    // the error and retry state, and the light theme is restored after the loop.
    for (bool dark : {false, true}) {
        Theme::apply(dark ? ThemeMode::dark : ThemeMode::light);
        HomeSetup s;
        s.auth = demoSignedIn();
        // The throw comes first, so the call always fails. The co_return that follows is never
        // reached, but it is what makes the lambda a coroutine returning the Task.
        s.extra << overrideWith(serversProvider, [](Ref) -> QCoro::Task<QList<Server>> {
            throw PanelException(QStringLiteral("订阅获取失败"));
            co_return QList<Server>{};
        });
        PageFixture f(s.overrides());
        f.window.setWindowTitle(QStringLiteral("Velmora"));
        auto *home = new HomePage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("home"), home);
        // No current server is passed here, unlike the connected sheet below, which gets hk.id.
        auto *sheet = new NodeSheet(
            std::nullopt, [](Server) {}, nullptr, f.container.get());
        SheetOptions options;
        options.heightFraction = 0.67;
        BottomSheet::open(home, sheet, options);
        // The shot waits until the sheet's body text is non-empty, that is, until the failure
        // message has been set.
        waitForScreen([sheet] { return !sheet->bodyText().isEmpty(); });
        saveShot(f.window, out, QStringLiteral("node_sheet_failed") + (dark ? QStringLiteral("_dark") : QString()));
    }
    Theme::apply(ThemeMode::light);
}

// The "home" group walks one fixture through its states in order: disconnected, connected with a
// filled speed chart, the node sheet, a latency test held open part-way, a connectivity test, and
// finally the failed-list shots.
static ScreenshotSet homeShots(QStringLiteral("home"), [](const QString &out) {
    HomeSetup s;
    s.auth = demoSignedIn();
    s.servers = QList<Server>{server(1, QStringLiteral("香港 01 | IPLC"), QStringLiteral("hk1.example"), 443),
                              server(2, QStringLiteral("日本 东京 02"), QStringLiteral("jp2.example"), 443),
                              server(3, QStringLiteral("美国 洛杉矶 03"), QStringLiteral("us3.example"), 443),
                              server(4, QStringLiteral("新加坡 04"), QStringLiteral("sg4.example"), 443),
                              server(5, QStringLiteral("德国 法兰克福 05"), QStringLiteral("de5.example"), 443)};
    PageFixture f(s.overrides());
    f.window.setWindowTitle(QStringLiteral("Velmora"));
    auto *home = new HomePage(nullptr, f.container.get());
    f.stack->setRoot(QStringLiteral("home"), home);
    QTest::qWait(300);
    saveShot(f.window, out, QStringLiteral("home_disconnected"));

    const Server hk = s.servers->first();
    // The selection and the per-server latencies are written straight into the container; server 4
    // gets nullopt, so it has no figure.
    f.container->set(selectedServerProvider, std::optional<Server>(hk));
    f.container->set(serverLatenciesProvider,
                     QHash<qint64, std::optional<int>>{{1, 48}, {2, 132}, {3, 268}, {4, std::nullopt}, {5, 201}});
    // The connection start is set 3600 + 1380 + 7 = 4987 seconds ago, so the uptime reads 1 h 23
    // min 7 s.
    s.tunnel->at = QDateTime::currentDateTime().addSecs(-(3600 + 23 * 60 + 7));
    s.tunnel->ip = QStringLiteral("203.0.113.42");
    s.tunnel->setState(TunnelStatus::connected, hk);
    _SpeedChartCard *chart = home->tunnelCard()->speedChart();
    // Forty samples feed the chart, with a tick and a _sample for each. Download runs from 200000
    // up to 1460000 (at i = 20, where 20 % 7 = 6 and 20 % 3 = 2); upload runs from 40000 to
    // 160000.
    for (int i = 0; i < 40; ++i) {
        s.tunnel->down = 200000 + (i % 7) * 180000 + (i % 3) * 90000;
        s.tunnel->up = 40000 + (i % 5) * 30000;
        s.tunnel->tick();
        chart->_sample();
    }
    saveShot(f.window, out, QStringLiteral("home_connected"));

    auto *sheet = new NodeSheet(
        hk.id, [](Server) {}, nullptr, f.container.get());
    SheetOptions options;
    options.heightFraction = 0.67;
    BottomSheet::open(home, sheet, options);
    saveShot(f.window, out, QStringLiteral("node_sheet"));

    // A latency test part-way: the rows that answered show their figures
    // (each redrawn on its own), the rest are still waiting; then all of them.
    QHash<QString, OneShot<std::optional<qint64>>> answers;
    // Each host gets an empty OneShot. The probe below awaits the one for its host, so every probe
    // stays pending until the code here delivers an answer.
    for (const Server &server : *s.servers)
        answers.insert(server.host, {});
    NodeSheet::setRandomSource([] { return 0.0; }); // shown = measured / 2
    NodeSheet::setProbe([answers](QString host, int, int) -> QCoro::Task<std::optional<qint64>> {
        const OneShot<std::optional<qint64>> answer = answers.value(host);
        co_return co_await answer;
    });
    // After the click, three hosts are answered: two with times and sg4 with nullopt. The other
    // two stay unanswered for the part-way shot.
    sheet->latencyButton()->click();
    answers.value(QStringLiteral("hk1.example")).deliver(96);
    answers.value(QStringLiteral("jp2.example")).deliver(264);
    answers.value(QStringLiteral("sg4.example")).deliver(std::nullopt);
    // The wait expects three entries, which counts sg4's nullopt answer alongside hk1 and jp2.
    waitForScreen([sheet] { return sheet->latencies().size() == 3; });
    saveShot(f.window, out, QStringLiteral("node_sheet_testing"));
    // The last two answers finish the run, and the wait ends once testingLatency turns false.
    answers.value(QStringLiteral("us3.example")).deliver(536);
    answers.value(QStringLiteral("de5.example")).deliver(402);
    waitForScreen([sheet] { return !sheet->testingLatency(); });
    saveShot(f.window, out, QStringLiteral("node_sheet_tested"));

    // The connectivity marks beside the latencies: one node unreachable.
    NodeSheet::setProbe([](QString host, int, int) -> QCoro::Task<std::optional<qint64>> {
        // Every host answers 30 except sg4, whose nullopt makes it the one unreachable mark.
        if (host == QLatin1String("sg4.example"))
            co_return std::nullopt;
        co_return 30;
    });
    sheet->connectivityButton()->click();
    waitForScreen([sheet] { return !sheet->testingConnectivity(); });
    saveShot(f.window, out, QStringLiteral("node_sheet_connectivity"));
    // Both hooks are reset to empty functions so that the failed-list shots and later groups do
    // not inherit these probes.
    NodeSheet::setProbe({});
    NodeSheet::setRandomSource({});
    nodeSheetFailedShots(out);
});
