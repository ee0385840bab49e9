/*
 * Tests the per-app options sheet of the rules tab and the server picker it uses. Each sheet case
 * first stores one route and opens the sheet for it over a RulesTab. It then changes the sheet's
 * working copy through clicks, key presses and accessors, and reads the stored route back through
 * appRoutesProvider to see what only 保存 writes. For the sheet cases the picker is swapped for a
 * function that answers at once. The picker cases run the real picker sheet over a servers
 * provider held behind a gate.
 */
#include <QtTest>

#include "pages/rules/app_options_sheet.h"
#include "pages/rules/app_presets.h"
#include "pages/rules/section_block.h"
#include "pages/rules/server_picker_sheet.h"
#include "rules_fixture.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Returns the first visible widget of type T anywhere in the application, or null.
// shown<_AppOptionsSheet>() turning null is how the cases see the sheet closed.
template <typename T> T *shown()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *s = dynamic_cast<T *>(w); s && s->isVisible())
            return s;
    }
    return nullptr;
}

// The route every case starts from: two domains plus the given action and server, defaulting to
// proxy without a server.
AppRoute stored(const QString &action = QStringLiteral("proxy"), std::optional<qint64> serverId = std::nullopt,
                std::optional<QString> serverName = std::nullopt)
{
    AppRoute r;
    r.id = QStringLiteral("custom_1");
    r.name = QStringLiteral("内网");
    r.iconLetter = QStringLiteral("内");
    r.domains = {QStringLiteral("a.example"), QStringLiteral("b.example")};
    r.action = action;
    r.serverId = serverId;
    r.serverName = serverName;
    return r;
}

// A picker that answers at once with `choice` (none: closed).
_AppOptionsSheet::PickServer answer(std::optional<_ServerChoice> choice,
                                    QList<std::pair<std::optional<qint64>, bool>> *asked)
{
    // Logs each question as (current server id, direct flag) into `asked`, which must outlive the
    // sheet's use of the picker, then answers with the fixed choice.
    return [choice, asked](std::optional<qint64> id, bool direct) -> QCoro::Task<std::optional<_ServerChoice>> {
        asked->append({id, direct});
        co_return choice;
    };
}

// The server list once `gate` opens: two servers, or (count < 0) a failure;
// `ended` is set once it stopped waiting. Its inputs come in by value, so the
// waiting frame owns them whatever became of the override that started it.
QCoro::Task<QList<Server>> serversAfter(std::shared_ptr<bool> gate, int count, std::shared_ptr<bool> ended)
{
    // Polls every 10 ms instead of awaiting a signal, so opening the gate is a plain write to the
    // shared bool.
    while (!*gate)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    *ended = true;
    if (count < 0)
        throw std::runtime_error("订阅获取失败");
    // Two servers, ids 3 and 5, which the picker cases mark and pick by id.
    co_return QList<Server>{server(3, QStringLiteral("香港 03")), server(5, QStringLiteral("日本 05"))};
}

} // namespace

// The options sheet edits a working copy that only "保存" writes back, with
// the server picker as its route choice; the picker itself over the server
// list's states.
class TestAppOptionsSheet : public QObject {
    Q_OBJECT

    struct Opened {
        RulesTab tab;
        _AppOptionsSheet *sheet = nullptr;
        explicit Opened(const AppRoute &route, HomeSetup s = {}) : tab(std::move(s))
        {
            // The route is stored before the sheet opens, so the working copy and the header start
            // from what is stored.
            runTask(tab.c().notifier(appRoutesProvider)->add(route));
            tab.page->_showAppOptions(route);
            sheet = shown<_AppOptionsSheet>();
        }
        // The first stored route; value(0) gives a default AppRoute once deleting has emptied the
        // list.
        AppRoute saved() { return tab.c().read(appRoutesProvider).value(0); }
    };

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void workingCopyOpensAsStored()
    {
        // A proxy route pinned to server 7 shows that server's name and offers the follow button.
        Opened o(stored(QStringLiteral("proxy"), 7, QStringLiteral("香港 01")));
        QVERIFY(o.sheet);
        QCOMPARE(o.sheet->headerCount(), QStringLiteral("2 个域名"));
        QCOMPARE(o.sheet->routeSubtitle(), QStringLiteral("香港 01"));
        QVERIFY(o.sheet->followButtonShown());
        QCOMPARE(o.sheet->domainsTitle(), QStringLiteral("域名列表（2）"));
        QVERIFY(!o.sheet->expanded());
        QCOMPARE(o.sheet->enableRow()->subtitle(), QStringLiteral("该应用分流规则生效中"));
        // Flipping the rule switch changes only the working copy's subtitle.
        tap(o.sheet->enableRow()->toggle());
        QCOMPARE(o.sheet->enableRow()->subtitle(), QStringLiteral("规则已暂停，流量走默认路由"));
    }

    // What each answer of the picker makes of the working copy.
    void pickerAnswers_data()
    {
        QTest::addColumn<QString>("startAction");
        QTest::addColumn<bool>("startServer");
        QTest::addColumn<int>("answerKind"); // 0 closed, 1 direct, 2 follow, 3 server 5
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("follow");
        // Closing the picker keeps the direct route as it was.
        QTest::newRow("closed changes nothing") << "direct" << false << 0 << "direct"
                                                << "直连（绕过代理）" << false;
        // A direct route that gets a server becomes proxy and shows the follow button.
        QTest::newRow("direct route picks a server") << "direct" << false << 3 << "proxy"
                                                     << "日本 05" << true;
        // Follow keeps proxy but drops the server.
        QTest::newRow("follow the proxy clears the server") << "proxy" << true << 2 << "proxy"
                                                            << "跟随代理" << false;
        // Direct drops the server as well.
        QTest::newRow("direct clears the server") << "proxy" << true << 1 << "direct"
                                                  << "直连（绕过代理）" << false;
    }
    void pickerAnswers()
    {
        QFETCH(QString, startAction);
        QFETCH(bool, startServer);
        QFETCH(int, answerKind);
        QFETCH(QString, action);
        QFETCH(QString, subtitle);
        QFETCH(bool, follow);
        Opened o(stored(startAction, startServer ? std::optional<qint64>(3) : std::nullopt,
                        startServer ? std::optional<QString>(QStringLiteral("香港 03")) : std::nullopt));
        // Kind 0 leaves choice empty, which the picker function reports as closed.
        std::optional<_ServerChoice> choice;
        if (answerKind == 1)
            choice = _ServerChoice{std::nullopt, std::nullopt, true};
        else if (answerKind == 2)
            choice = _ServerChoice{};
        else if (answerKind == 3)
            choice = _ServerChoice{5, QStringLiteral("日本 05"), false};
        QList<std::pair<std::optional<qint64>, bool>> asked;
        o.sheet->setPickServer(answer(choice, &asked));
        QTest::mouseClick(o.sheet->routeRow(), Qt::LeftButton);
        QTRY_COMPARE(asked.size(), 1);
        // The picker is told whether the route is direct and which server it has, so it can mark
        // the current row.
        QCOMPARE(asked.first().second, startAction == QLatin1String("direct"));
        QCOMPARE(asked.first().first, startServer ? std::optional<qint64>(3) : std::nullopt);
        QTRY_COMPARE(o.sheet->action(), action);
        QCOMPARE(o.sheet->routeSubtitle(), subtitle);
        QCOMPARE(o.sheet->followButtonShown(), follow);
        // Nothing is stored before "保存".
        QCOMPARE(o.saved(), stored(startAction, startServer ? std::optional<qint64>(3) : std::nullopt,
                                   startServer ? std::optional<QString>(QStringLiteral("香港 03")) : std::nullopt));
        // Only saving writes the working copy, and saving closes the sheet.
        o.sheet->saveButton()->click();
        QTRY_VERIFY(!shown<_AppOptionsSheet>());
        QCOMPARE(o.saved().action, action);
        // A server name is stored exactly when a server was picked, the same cases that show the
        // follow button.
        QCOMPARE(o.saved().serverName.has_value(), follow);
    }

    void followButtonClearsTheServer()
    {
        Opened o(stored(QStringLiteral("proxy"), 7, QStringLiteral("香港 01")));
        // Follow clears the id and the name together in the working copy.
        o.sheet->followButton()->click();
        QCOMPARE(o.sheet->routeSubtitle(), QStringLiteral("跟随代理"));
        QVERIFY(!o.sheet->serverId() && !o.sheet->serverName());
        o.sheet->saveButton()->click();
        QTRY_VERIFY(!shown<_AppOptionsSheet>());
        QVERIFY(!o.saved().serverId && !o.saved().serverName);
        QCOMPARE(o.saved().action, QStringLiteral("proxy"));
    }

    void addDomain_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<QString>("inputAfter");
        QTest::addColumn<QString>("error");
        const QStringList two{"a.example", "b.example"};
        // Blanks around the input are trimmed, and the field is emptied on success.
        QTest::newRow("new, with blanks") << "  c.example " << QStringList{"a.example", "b.example", "c.example"} << ""
                                          << "";
        // Duplicates are compared without case and are left in the field with no error.
        QTest::newRow("already there") << "a.example" << two << "a.example"
                                       << "";
        QTest::newRow("already there in capitals") << "A.EXAMPLE" << two << "A.EXAMPLE"
                                                   << "";
        // An input of blanks adds nothing and shows no error.
        QTest::newRow("empty") << "   " << two << "   "
                               << "";
        // An invalid domain keeps the input and is named in the error.
        QTest::newRow("refused") << "no spaces.example" << two << "no spaces.example"
                                 << "不是有效的域名：no spaces.example";
    }
    void addDomain()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, domains);
        QFETCH(QString, inputAfter);
        QFETCH(QString, error);
        Opened o(stored());
        // Tapping the domains row expands the list, so the input is reachable.
        QTest::mouseClick(o.sheet->domainsRow(), Qt::LeftButton);
        QVERIFY(o.sheet->expanded());
        o.sheet->domainInput()->setText(typed);
        // Return adds the typed domain.
        QTest::keyClick(o.sheet->domainInput(), Qt::Key_Return);
        QCOMPARE(o.sheet->domains(), domains);
        QCOMPARE(o.sheet->domainInput()->text(), inputAfter);
        QCOMPARE(o.sheet->inputError(), error);
        // The row counts the working list; the header the stored one.
        QCOMPARE(o.sheet->domainsTitle(), QStringLiteral("域名列表（%1）").arg(domains.size()));
        QCOMPARE(o.sheet->headerCount(), QStringLiteral("2 个域名"));
    }

    void removingEveryDomainAndSaving()
    {
        Opened o(stored());
        o.sheet->toggleExpanded();
        // Re-reads the buttons on each round, since every removal changes the list.
        while (!o.sheet->removeDomainButtons().isEmpty())
            o.sheet->removeDomainButtons().first()->click();
        QCOMPARE(o.sheet->domainsTitle(), QStringLiteral("域名列表（0）"));
        o.sheet->saveButton()->click();
        QTRY_VERIFY(!shown<_AppOptionsSheet>());
        QVERIFY(o.saved().domains.isEmpty());
    }

    // Repeats that came with the stored route are left out when it is saved.
    void savingDropsRepeatedDomains()
    {
        AppRoute r = stored();
        // Four entries with repeats that differ only by case. Saving keeps the first spelling of
        // each, giving a.example and b.example.
        r.domains = {QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("A.example"),
                     QStringLiteral("a.example")};
        Opened o(r);
        // Saved through _save directly, with no other change.
        o.sheet->_save();
        QTRY_VERIFY(!shown<_AppOptionsSheet>());
        QCOMPARE(o.saved().domains, (QStringList{"a.example", "b.example"}));
    }

    void closingOtherwiseDiscards_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close icon") << "icon";
        QTest::newRow("tap outside") << "outside";
    }
    void closingOtherwiseDiscards()
    {
        QFETCH(QString, how);
        Opened o(stored());
        // A toggle, an expanded list and an added domain: three kinds of unsaved change.
        tap(o.sheet->enableRow()->toggle());
        o.sheet->toggleExpanded();
        o.sheet->domainInput()->setText(QStringLiteral("c.example"));
        o.sheet->_addDomain();
        if (how == QLatin1String("icon"))
            o.sheet->closeButton()->click();
        else
            QTest::mouseClick(BottomSheet::of(o.sheet), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!shown<_AppOptionsSheet>());
        // The stored route equals the starting one, so every change was dropped.
        QCOMPARE(o.saved(), stored());
    }

    void deleteRemovesAndOffersThePresetAgain()
    {
        // Starts from the first preset's route, so deleting it should return it to the offers.
        Opened o(appPresets.first().toRoute());
        o.sheet->deleteButton()->click();
        QTRY_VERIFY(!shown<_AppOptionsSheet>());
        QVERIFY(o.tab.c().read(appRoutesProvider).isEmpty());
        // offeredPresets counts 12 once the only stored route is gone.
        QCOMPARE(offeredPresets(o.tab.c().read(appRoutesProvider)).size(), 12);
    }

    void pickerTile_data()
    {
        // The tile shows the first two user-perceived characters. 香港 01 gives 香港, a flag counts as
        // one character so 🇭🇰 香港 gives the flag and the space, 🚀高速 gives 🚀高, and a single
        // character stays as it is.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tile");
        QTest::newRow("chinese") << "香港 01"
                                 << "香港";
        QTest::newRow("one character") << "X"
                                       << "X";
        QTest::newRow("flag first") << "🇭🇰 香港"
                                    << "🇭🇰 ";
        QTest::newRow("emoji first") << "🚀高速"
                                     << "🚀高";
    }
    void pickerTile()
    {
        QFETCH(QString, name);
        QFETCH(QString, tile);
        QCOMPARE(_ServerPickerSheet::tileText(name), tile);
    }

    void pickerStates_data()
    {
        QTest::addColumn<int>("list"); // -1 failed, -2 loading, else count
        QTest::addColumn<QString>("state");
        QTest::newRow("loading") << -2 << "loading";
        QTest::newRow("failed") << -1 << "error";
        QTest::newRow("servers") << 2 << "list";
    }
    void pickerStates()
    {
        QFETCH(int, list);
        QFETCH(QString, state);
        HomeSetup s;
        // The gate is closed only in the loading row, so the list stays unanswered there.
        auto gate = std::make_shared<bool>(list != -2);
        auto ended = std::make_shared<bool>(false);
        const int count = list;
        s.extra << overrideWith(serversProvider,
                                [gate, count, ended](Ref) { return serversAfter(gate, count, ended); });
        RulesTab t(s);
        // A picker for current server 5 on a proxy route, so 日本 05 carries the check mark.
        auto *picker = new _ServerPickerSheet(t.f.container.get(), 5, false);
        BottomSheet *sheet = BottomSheet::open(t.page, picker);
        QTRY_COMPARE(picker->state(), state);
        if (state == QLatin1String("error"))
            QVERIFY(picker->findChildren<QLabel *>().size() >= 1);
        if (state != QLatin1String("list")) {
            // The list still loading is let go, so that its computation ends
            // in this row instead of outliving the test.
            *gate = true;
            QTRY_VERIFY(*ended);
            sheet->close();
            return;
        }
        // Rows are direct, then follow, then the servers in list order.
        QCOMPARE(picker->rowTexts(), (QStringList{"直连", "跟随代理", "香港 03", "日本 05 ✓"}));
        QVariant picked;
        // BottomSheet::closed carries the picked choice as a QVariant.
        connect(sheet, &BottomSheet::closed, this, [&picked](const QVariant &v) { picked = v; });
        QTest::mouseClick(picker->rows().at(2), Qt::LeftButton);
        QTRY_VERIFY(picked.isValid());
        // Row 2 is the first server, so the choice is server 3 with its name and not direct.
        QCOMPARE(picked.value<_ServerChoice>(), (_ServerChoice{3, QStringLiteral("香港 03"), false}));
    }

    void pickerMarksDirectAndFollow()
    {
        RulesTab t;
        // No server with direct true marks 直连.
        auto *direct = new _ServerPickerSheet(t.f.container.get(), std::nullopt, true);
        BottomSheet::open(t.page, direct);
        QTRY_COMPARE(direct->state(), QStringLiteral("list"));
        QCOMPARE(direct->rowTexts(), (QStringList{"直连 ✓", "跟随代理"}));
        BottomSheet::of(direct)->close();
        // No server with direct false marks 跟随代理.
        auto *follow = new _ServerPickerSheet(t.f.container.get(), std::nullopt, false);
        BottomSheet::open(t.page, follow);
        QTRY_COMPARE(follow->state(), QStringLiteral("list"));
        QCOMPARE(follow->rowTexts(), (QStringList{"直连", "跟随代理 ✓"}));
        // A closed picker answers nothing.
        QVariant picked = QStringLiteral("untouched");
        connect(BottomSheet::of(follow), &BottomSheet::closed, this, [&picked](const QVariant &v) { picked = v; });
        follow->closeButton()->click();
        // The closed signal ran and replaced the preset string with an invalid QVariant.
        QVERIFY(!picked.isValid());
    }
};

QTEST_MAIN(TestAppOptionsSheet)
#include "tst_app_options_sheet.moc"
