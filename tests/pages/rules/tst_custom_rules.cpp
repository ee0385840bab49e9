/*
 * Drives the custom-rules block of the rules page through its own widgets and checks that what
 * each list shows matches what is stored. Each test builds a fresh RulesTab, seeds rules with
 * runTask on a provider's notifier, and may connect to a server before acting through the tab bar,
 * the input fields and the remove buttons. Reconnects are counted on the tunnel's connects list.
 * The count is first awaited with QTRY_COMPARE so an asynchronous reconnect can land, then checked
 * again after drainEvents so that a late extra reconnect fails the test. The data-driven tests
 * take their cases from the matching _data methods.
 */
#include <QtTest>

#include "pages/rules/app_routes_list.h"
#include "pages/rules/custom_rules_section.h"
#include "rules_fixture.h"
#include "support/drain_events.h"
#include "support/run_task.h"

#include <QLineEdit>
#include <QPushButton>

// The custom-rules block: what a submitted text becomes (trimmed, refused,
// ignored as a duplicate), when that reconnects, the tab bar's counts and the
// inputs that keep their text while another tab is shown.
class TestCustomRules : public QObject {
    Q_OBJECT

    // The text of a row in sight, as shown in full.
    static QString rowText(_RulesList *list, int row)
    {
        // A null button means the row has no widget built, because it is out of sight, and then
        // the result is an empty string. Otherwise the label beside the button gives its full
        // text, not the elided text on screen.
        QPushButton *remove = list->removeButton(row);
        return remove ? remove->parentWidget()->findChild<_ElidedLabel *>()->fullText() : QString();
    }

    // Sets the whole text at once, then submits it either with Return in the field or with a click
    // on the add button, so the rows that vary enterKey cover both ways in.
    static void submit(_RuleInput *input, const QString &text, bool enterKey)
    {
        input->field()->setText(text);
        if (enterKey)
            QTest::keyClick(input->field(), Qt::Key_Return);
        else
            QTest::mouseClick(input->addButton(), Qt::LeftButton);
    }

private Q_SLOTS:
    // Qt's test mode points QStandardPaths at test locations, so the stored lists and preferences
    // written here stay apart from a user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void submit_data()
    {
        QTest::addColumn<bool>("proxyTab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enterKey");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("stored"); // after, starting from ["old.example"]
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<int>("reconnects");
        QTest::addColumn<bool>("refused");
        // The expected list for every row in which nothing gets added.
        const QStringList old{"old.example"};
        // Blanks on both sides are dropped: "  example.com  " is stored as "example.com" and the
        // field is emptied. There is no connection, so no reconnect is expected.
        QTest::newRow("blanks trimmed, Enter") << true << "  example.com  " << true << false
                                               << QStringList{"old.example", "example.com"} << "" << 0 << false;
        QTest::newRow("added while connected")
            << true << "example.com" << false << true << QStringList{"old.example", "example.com"} << "" << 1 << false;
        // Text of only blanks is ignored quietly: nothing is stored, no error is shown and the
        // field keeps its blanks.
        QTest::newRow("only blanks") << true << "   " << false << true << old << "   " << 0 << false;
        // " old.example" trims to a rule already stored, so the list stays the same and the field
        // clears, yet a reconnect still runs while connected.
        QTest::newRow("duplicate still reconnects")
            << true << " old.example" << false << true << old << "" << 1 << false;
        // Rules are compared by exact text, so a change of letter case alone adds a second entry.
        QTest::newRow("other letter case is another rule")
            << true << "Old.Example" << false << false << QStringList{"old.example", "Old.Example"} << "" << 0 << false;
        QTest::newRow("address range") << true << "203.0.113.0/24" << false << false
                                       << QStringList{"old.example", "203.0.113.0/24"} << "" << 0 << false;
        QTest::newRow("address") << false << "198.51.100.7" << false << false
                                 << QStringList{"old.example", "198.51.100.7"} << "" << 0 << false;
        // Refused rows keep the typed text in the field, show an error and never reconnect, even
        // while connected.
        QTest::newRow("not a domain") << true << "not a domain" << false << true << old << "not a domain" << 0 << true;
        QTest::newRow("url refused") << false << "https://a.com/x" << true << true << old << "https://a.com/x" << 0
                                     << true;
        // A prefix of 40 is longer than the 32 bits of an IPv4 address, so the range is refused.
        QTest::newRow("bad range") << true << "10.0.0.0/40" << false << false << old << "10.0.0.0/40" << 0 << true;
    }
    void submit()
    {
        QFETCH(bool, proxyTab);
        QFETCH(QString, typed);
        QFETCH(bool, enterKey);
        QFETCH(bool, connected);
        QFETCH(QStringList, stored);
        QFETCH(QString, fieldAfter);
        QFETCH(int, reconnects);
        QFETCH(bool, refused);
        RulesTab t;
        // The same seeding and checks run against either list: proxyTab picks the provider, the
        // tab index, the input and the list widget.
        const auto &entry = proxyTab ? customProxyRulesProvider : customDirectRulesProvider;
        runTask(t.c().notifier(entry)->add(QStringLiteral("old.example")));
        if (connected)
            t.connectTo(server(4, QStringLiteral("美国 04")));
        _CustomRulesSection *block = t.page->customRules();
        // Tab 0 is the proxy list and tab 2 the direct list. Index 1 is the apps tab, as the
        // tabBar test shows.
        block->selectTab(proxyTab ? 0 : 2);
        _RuleInput *input = proxyTab ? block->proxyInput() : block->directInput();
        submit(input, typed, enterKey);
        QCOMPARE(t.c().read(entry), stored);
        QCOMPARE(input->field()->text(), fieldAfter);
        QCOMPARE(input->errorText().isEmpty(), !refused);
        // The list in sight must mirror the stored list after every outcome, refused ones
        // included.
        QCOMPARE((proxyTab ? block->proxyList() : block->directList())->shownRules(), stored);
        // Waits only when a reconnect is expected, because waiting for a count of zero would pass
        // at once.
        if (reconnects)
            QTRY_COMPARE(t.tunnel().connects.size(), reconnects);
        drainEvents();
        // After the queue is drained the count must still be exact, which catches a second, late
        // reconnect.
        QCOMPARE(t.tunnel().connects.size(), reconnects);
        if (refused) {
            // Typing again clears the message.
            QTest::keyClick(input->field(), Qt::Key_Backspace);
            QVERIFY(input->errorText().isEmpty());
        }
    }

    void removeReconnectsOnlyWhileConnected_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("not connected") << false;
    }
    // Removing a rule writes through to the provider and to the stored preferences key. While
    // connected, the reconnect that follows carries the shortened direct list.
    void removeReconnectsOnlyWhileConnected()
    {
        QFETCH(bool, connected);
        RulesTab t;
        runTask(t.c().notifier(customDirectRulesProvider)->add(QStringLiteral("a.cn")));
        runTask(t.c().notifier(customDirectRulesProvider)->add(QStringLiteral("b.cn")));
        if (connected)
            t.connectTo(server(4, QStringLiteral("美国 04")));
        t.page->customRules()->selectTab(2);
        // Row 0 is "a.cn", the first rule added, so "b.cn" is left.
        t.page->customRules()->directList()->removeButton(0)->click();
        QCOMPARE(t.c().read(customDirectRulesProvider), QStringList{QStringLiteral("b.cn")});
        QCOMPARE(t.f.prefs->getStringList(QStringLiteral("orvex_direct_rules"), {}),
                 QStringList{QStringLiteral("b.cn")});
        if (connected) {
            QTRY_COMPARE(t.tunnel().connects.size(), 1);
            // The reconnect request carries the new direct rules, not the list from before the
            // removal.
            QCOMPARE(t.tunnel().connects.first().customDirectRules, QStringList{QStringLiteral("b.cn")});
        }
        drainEvents();
        QCOMPARE(t.tunnel().connects.size(), connected ? 1 : 0);
        // Removing the last rule leaves the list's empty-state text in place of rows.
        t.page->customRules()->directList()->removeButton(0)->click();
        QCOMPARE(t.page->customRules()->directList()->emptyText(), QStringLiteral("暂无直连规则"));
    }

    // However long, a list is as tall as its rows up to kShownRows and then
    // scrolls within itself; only the rows in sight have widgets, and every
    // rule can be scrolled to, removed and added as in a short list.
    void listsOfAnyLength_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("inSight");
        QTest::newRow("one rule") << 1 << 1;
        // Exactly kShownRows still fits without scrolling. One more is the first case that
        // scrolls, with the same number of rows in sight.
        QTest::newRow("as many as it shows") << _RulesList::kShownRows << _RulesList::kShownRows;
        QTest::newRow("one more") << _RulesList::kShownRows + 1 << _RulesList::kShownRows;
        // A list far longer than any screen checks that only the rows in sight get widgets.
        QTest::newRow("a restored backup") << 20000 << _RulesList::kShownRows;
    }
    void listsOfAnyLength()
    {
        QFETCH(int, count);
        QFETCH(int, inSight);
        RulesTab t;
        QStringList rules;
        for (int i = 0; i < count; ++i)
            rules << QStringLiteral("r%1.example").arg(i);
        runTask(t.c().notifier(customProxyRulesProvider)->addAll(rules));
        _CustomRulesSection *block = t.page->customRules();
        _RulesList *list = block->proxyList();
        QCOMPARE(list->shownRules(), rules);
        // The first tab's label is the bare label, a space and the rule count.
        QCOMPARE(block->tabBar()->texts().first(), QStringLiteral("代理 %1").arg(count));
        // The height is the rows in sight times kRowPitch, less one. One rule gives kRowPitch - 1,
        // and any count above kShownRows gives kShownRows * kRowPitch - 1.
        QCOMPARE(list->height(), inSight * _RulesList::kRowPitch - 1);
        QList<int> top;
        for (int i = 0; i < inSight; ++i)
            top << i;
        // Before any scroll, the widgets built are exactly rows 0 to inSight - 1.
        QCOMPARE(list->builtRows(), top);
        QCOMPARE(rowText(list, 0), rules.first());
        // The last rule has no button until it is scrolled to, unless the list already shows every
        // row.
        QVERIFY(!list->removeButton(count - 1) || count <= inSight);

        // The last rule scrolled into sight, and removed with its own button.
        list->scrollToRow(count - 1);
        // After the scroll, at most one row more than those that fit may be built.
        QVERIFY(list->builtRows().size() <= inSight + 1);
        QCOMPARE(rowText(list, count - 1), rules.last());
        QCOMPARE(list->removeButton(count - 1)->accessibleName(), QStringLiteral("删除"));
        list->removeButton(count - 1)->click();
        rules.removeLast();
        QCOMPARE(t.c().read(customProxyRulesProvider), rules);
        QCOMPARE(list->shownRules(), rules);
        // Once no rules are left, the label drops its count. A one-rule list ends with the bare
        // label.
        QCOMPARE(block->tabBar()->texts().first(),
                 count > 1 ? QStringLiteral("代理 %1").arg(count - 1) : QStringLiteral("代理"));

        // A rule typed in comes in sight at the end, also of a long list.
        list->scrollToRow(0);
        // The list is scrolled back to the top first, so finding the new row later shows that
        // adding a rule brings its row into sight.
        submit(block->proxyInput(), QStringLiteral("new.example"), true);
        QCOMPARE(t.c().read(customProxyRulesProvider).last(), QStringLiteral("new.example"));
        // After removeLast, rules.size() is the index of the new last row.
        QCOMPARE(rowText(list, int(rules.size())), QStringLiteral("new.example"));
    }

    // Starts on tab 0 with bare labels. Each label gains a count once its list has entries.
    void tabBar()
    {
        RulesTab t;
        _CustomRulesSection *block = t.page->customRules();
        QCOMPARE(block->selectedTab(), 0);
        QCOMPARE(block->tabBar()->texts(), QStringList({"代理", "应用", "直连"}));
        QCOMPARE(block->proxyList()->emptyText(), QStringLiteral("暂无代理规则"));
        runTask(t.c().notifier(customProxyRulesProvider)->add(QStringLiteral("a.com")));
        runTask(t.c().notifier(customProxyRulesProvider)->add(QStringLiteral("b.com")));
        runTask(t.c().notifier(customDirectRulesProvider)->add(QStringLiteral("c.cn")));
        AppRoute off;
        off.id = QStringLiteral("x");
        off.name = QStringLiteral("X");
        off.enabled = false; // disabled routes count too
        runTask(t.c().notifier(appRoutesProvider)->add(off));
        QCOMPARE(block->tabBar()->texts(), QStringList({"代理 2", "应用 1", "直连 1"}));
        // A tap on a tab shows its list and input.
        QTest::mouseClick(block->tabBar(), Qt::LeftButton, {}, block->tabBar()->tabRect(2).center());
        QCOMPARE(block->selectedTab(), 2);
        QVERIFY(block->directList()->isVisible() && block->directInput()->isVisible());
        QVERIFY(!block->proxyList()->isVisible() && !block->proxyInput()->isVisible());
        QTest::mouseClick(block->tabBar(), Qt::LeftButton, {}, block->tabBar()->tabRect(1).center());
        // The apps tab shows its list with an add row instead of a text input.
        QVERIFY(block->appsList()->isVisible() && block->appAddRow()->isVisible());
    }

    // Switching tabs neither clears nor submits half-typed text. keyClicks types no Return, so the
    // proxy provider stays empty.
    void typedTextStaysAcrossTabs()
    {
        RulesTab t;
        _CustomRulesSection *block = t.page->customRules();
        QTest::keyClicks(block->proxyInput()->field(), QStringLiteral("half.exa"));
        block->selectTab(2);
        QTest::keyClicks(block->directInput()->field(), QStringLiteral("lan.local"));
        block->selectTab(1);
        block->selectTab(0);
        QCOMPARE(block->proxyInput()->field()->text(), QStringLiteral("half.exa"));
        QCOMPARE(block->directInput()->field()->text(), QStringLiteral("lan.local"));
        QVERIFY(t.c().read(customProxyRulesProvider).isEmpty());
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestCustomRules)
#include "tst_custom_rules.moc"
