#include <QtTest>

#include "pages/rules/app_routes_list.h"
#include "pages/rules/custom_rules_section.h"
#include "rules_fixture.h"
#include "support/run_task.h"

#include <QLineEdit>
#include <QPushButton>

// The custom-rules block: what a submitted text becomes (trimmed, refused,
// ignored as a duplicate), when that reconnects, the tab bar's counts and the
// inputs that keep their text while another tab is shown.
class TestCustomRules : public QObject {
    Q_OBJECT

    static void submit(_RuleInput *input, const QString &text, bool enterKey)
    {
        input->field()->setText(text);
        if (enterKey)
            QTest::keyClick(input->field(), Qt::Key_Return);
        else
            QTest::mouseClick(input->addButton(), Qt::LeftButton);
    }

private Q_SLOTS:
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
        const QStringList old{"old.example"};
        QTest::newRow("blanks trimmed, Enter") << true << "  example.com  " << true << false
                                               << QStringList{"old.example", "example.com"} << "" << 0 << false;
        QTest::newRow("added while connected")
            << true << "example.com" << false << true << QStringList{"old.example", "example.com"} << "" << 1 << false;
        QTest::newRow("only blanks") << true << "   " << false << true << old << "   " << 0 << false;
        QTest::newRow("duplicate still reconnects")
            << true << " old.example" << false << true << old << "" << 1 << false;
        QTest::newRow("other letter case is another rule")
            << true << "Old.Example" << false << false << QStringList{"old.example", "Old.Example"} << "" << 0 << false;
        QTest::newRow("address range") << true << "203.0.113.0/24" << false << false
                                       << QStringList{"old.example", "203.0.113.0/24"} << "" << 0 << false;
        QTest::newRow("address") << false << "198.51.100.7" << false << false
                                 << QStringList{"old.example", "198.51.100.7"} << "" << 0 << false;
        QTest::newRow("not a domain") << true << "not a domain" << false << true << old << "not a domain" << 0 << true;
        QTest::newRow("url refused") << false << "https://a.com/x" << true << true << old << "https://a.com/x" << 0
                                     << true;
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
        const auto &entry = proxyTab ? customProxyRulesProvider : customDirectRulesProvider;
        runTask(t.c().notifier(entry)->add(QStringLiteral("old.example")));
        if (connected)
            t.connectTo(server(4, QStringLiteral("美国 04")));
        _CustomRulesSection *block = t.page->customRules();
        block->selectTab(proxyTab ? 0 : 2);
        _RuleInput *input = proxyTab ? block->proxyInput() : block->directInput();
        submit(input, typed, enterKey);
        QCOMPARE(t.c().read(entry), stored);
        QCOMPARE(input->field()->text(), fieldAfter);
        QCOMPARE(input->errorText().isEmpty(), !refused);
        QCOMPARE((proxyTab ? block->proxyList() : block->directList())->shownRules(), stored);
        if (reconnects)
            QTRY_COMPARE(t.tunnel().connects.size(), reconnects);
        QTest::qWait(50);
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
    void removeReconnectsOnlyWhileConnected()
    {
        QFETCH(bool, connected);
        RulesTab t;
        runTask(t.c().notifier(customDirectRulesProvider)->add(QStringLiteral("a.cn")));
        runTask(t.c().notifier(customDirectRulesProvider)->add(QStringLiteral("b.cn")));
        if (connected)
            t.connectTo(server(4, QStringLiteral("美国 04")));
        t.page->customRules()->selectTab(2);
        t.page->customRules()->directList()->removeButton(0)->click();
        QCOMPARE(t.c().read(customDirectRulesProvider), QStringList{QStringLiteral("b.cn")});
        QCOMPARE(t.f.prefs->getStringList(QStringLiteral("orvex_direct_rules"), {}),
                 QStringList{QStringLiteral("b.cn")});
        if (connected) {
            QTRY_COMPARE(t.tunnel().connects.size(), 1);
            QCOMPARE(t.tunnel().connects.first().customDirectRules, QStringList{QStringLiteral("b.cn")});
        }
        QTest::qWait(50);
        QCOMPARE(t.tunnel().connects.size(), connected ? 1 : 0);
        t.page->customRules()->directList()->removeButton(0)->click();
        QCOMPARE(t.page->customRules()->directList()->emptyText(), QStringLiteral("暂无直连规则"));
    }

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
        QVERIFY(block->appsList()->isVisible() && block->appAddRow()->isVisible());
    }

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

QTEST_MAIN(TestCustomRules)
#include "tst_custom_rules.moc"
