// The rules tab: disconnected, connected with its banner and custom rules,
// the PAC and built-in rules blocks, the connection log with the rule-set
// card, LAN sharing, the help dialog, a list of 20,000 rules, the tab in the
// dark theme, and the tab after the theme is switched both ways.

#include "pages/home/home_fixture.h"
#include "pages/rules/connection_log_panel.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/default_rules_section.h"
#include "pages/rules/rule_set_update_card.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/switch_sections.h"
#include "screenshot_set.h"
#include "support/run_task.h"
#include "widgets/theme.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Captures the rules page in several states through one ScreenshotSet registered under "rules":
// each block builds a fresh Tab, changes providers through the container's notifiers and then
// saves shots. Tab puts a single server and a fixed local-IP override into a PageFixture, roots a
// RulesPage on its stack and can scroll to any child widget. Provider changes go through runTask,
// so each one finishes before the next step. Blocks that change the theme end by applying light
// again, so later sets start from it. sampleLog supplies eight log lines: one plain start line and
// seven built by one formatter.
QStringList sampleLog()
{
    // Only the time, level and message vary between formatted lines; the prefix, the escape
    // sequences and the bracketed connection field are the same in every line.
    auto line = [](const QString &time, const QString &level, const QString &message) {
        return QStringLiteral("+0800 2026-03-04 %1 \x1b[36m%2\x1b[0m [\x1b[38;5;114m3417652913\x1b[0m 12ms] %3")
            .arg(time, level, message);
    };
    // The first line has no escape sequences, and one of the seven formatted lines is at ERROR
    // level with a timeout, so the log shows both kinds.
    return {
        QStringLiteral("+0800 2026-03-04 10:00:00 INFO sing-box started (0.31s)"),
        line("10:00:01", "INFO", "outbound/vless[proxy]: outbound connection to www.google.com:443"),
        line("10:00:02", "INFO", "outbound/direct[direct]: outbound connection to www.baidu.com:443"),
        line("10:00:03", "INFO", "outbound/vless[proxy]: outbound connection to api.github.com:443"),
        line("10:00:04", "ERROR",
             "connection: open connection to cdn.example.com:443 using outbound/direct[direct]: dial tcp: i/o timeout"),
        line("10:00:05", "INFO", "outbound/direct[direct]: outbound connection to mirrors.aliyun.com:443"),
        line("10:00:06", "INFO", "outbound/block[block]: outbound connection to ads.tracker.example:443"),
        line("10:00:07", "INFO",
             "outbound/vless[proxy]: outbound connection to a-very-long-subdomain-name.googleusercontent.com:443"),
    };
}

// The container the page uses is made from setup's overrides, so the server list and the local-IP
// override must be filled in before f is created, which is the order the constructor follows.
struct Tab {
    // Tests reach the scripted tunnel through setup.tunnel to change its logs and state after
    // construction.
    HomeSetup setup;
    // Held by pointer so it can be created in the constructor body, after setup has been filled
    // in.
    std::unique_ptr<PageFixture> f;
    RulesPage *page = nullptr;

    Tab()
    {
        setup.servers = QList<Server>{server(1, QStringLiteral("香港 01 | IPLC"), QStringLiteral("hk1.example"), 443)};
        // A coroutine that always yields the same LAN address, so the LAN-sharing shot does not
        // depend on the host's network.
        setup.extra << overrideWith(localIpProvider, [](Ref) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("192.168.1.23");
        });
        f = std::make_unique<PageFixture>(setup.overrides());
        f->window.setWindowTitle(QStringLiteral("Velmora"));
        page = new RulesPage(nullptr, f->container.get());
        f->stack->setRoot(QStringLiteral("rules"), page);
        // Gives the page time to build and lay out before the first shot.
        QTest::qWait(200);
    }
    // Puts w's top `above` pixels below the viewport top, clamped at 0; for example, a widget at
    // y=150 with above=200 gives value 0, the top of the page.
    void scrollTo(QWidget *w, int above = 12)
    {
        page->scrollArea()->verticalScrollBar()->setValue(qMax(0, w->y() - above));
    }
    void shot(const QString &out, const QString &name) { saveShot(f->window, out, name); }
};

} // namespace

// Each block has its own Tab, so custom rules and tunnel state from one group of shots do not
// carry into the next.
static ScreenshotSet rulesShots(QStringLiteral("rules"), [](const QString &out) {
    {
        Tab t;
        t.shot(out, QStringLiteral("rules_disconnected"));

        Container &c = *t.f->container;
        // Three proxy rules, one of them an address range, and one direct rule fill the custom
        // rules section before the tunnel connects.
        for (const char *rule : {"openai.com", "github.com", "203.0.113.0/24"})
            runTask(c.notifier(customProxyRulesProvider)->add(QString::fromLatin1(rule)));
        runTask(c.notifier(customDirectRulesProvider)->add(QStringLiteral("intranet.example.cn")));
        t.setup.tunnel->logs = sampleLog();
        t.setup.tunnel->setState(TunnelStatus::connected, t.setup.servers->first());
        // The larger offset of 200 keeps the content above the custom rules section in view.
        t.scrollTo(t.page->customRules(), 200);
        t.shot(out, QStringLiteral("rules_connected"));

        t.scrollTo(t.page->pacSection());
        t.shot(out, QStringLiteral("rules_pac_and_builtin"));

        t.scrollTo(t.page->logPanel());
        t.shot(out, QStringLiteral("rules_log"));

        // LAN proxy and TUN mode are switched on together, and the short wait lets the page update
        // before it is scrolled to its maximum for the LAN shot.
        runTask(c.notifier(lanProxyEnabledProvider)->setValue(true));
        runTask(c.notifier(tunModeProvider)->setValue(true));
        QTest::qWait(100);
        t.page->scrollArea()->verticalScrollBar()->setValue(t.page->scrollArea()->verticalScrollBar()->maximum());
        t.shot(out, QStringLiteral("rules_lan"));

        // Back to the top before the help dialog opens, so the dialog is shot over the start of
        // the page.
        t.page->scrollArea()->verticalScrollBar()->setValue(0);
        t.page->_showHelp();
        t.shot(out, QStringLiteral("rules_help"));
    }
    {
        // A restored backup of 20,000 rules: the list scrolls within itself.
        Tab t;
        QStringList many;
        for (int i = 0; i < 20000; ++i)
            many << QStringLiteral("host%1.example.com").arg(i);
        // addAll adds the 20,000 hosts in one task instead of 20,000 separate add calls.
        runTask(t.f->container->notifier(customProxyRulesProvider)->addAll(many));
        t.scrollTo(t.page->customRules());
        t.shot(out, QStringLiteral("rules_many"));
        // Row 12345 lies deep in the list, so the second shot shows the list scrolled inside
        // itself while the page stays put.
        t.page->customRules()->proxyList()->scrollToRow(12345);
        t.shot(out, QStringLiteral("rules_many_scrolled"));
    }
    {
        // The theme switched while the tab exists, as the profile menu does.
        Tab t;
        Container &c = *t.f->container;
        // The listener applies the new theme on every change of themeModeProvider, so setting the
        // provider below restyles the existing tab.
        c.listen(themeModeProvider, &t.f->window, [](ThemeMode, ThemeMode mode) { Theme::apply(mode); });
        for (const char *rule : {"openai.com", "github.com", "203.0.113.0/24"})
            runTask(c.notifier(customProxyRulesProvider)->add(QString::fromLatin1(rule)));
        runTask(c.notifier(pacModeProvider)->setValue(true));
        t.setup.tunnel->setState(TunnelStatus::connected, t.setup.servers->first());
        // Each call sets the theme through the provider, waits, and then takes two shots: the
        // custom rules and the PAC section, the second with the "_builtin" suffix.
        const auto switchTo = [&](ThemeMode mode, const QString &name) {
            runTask(c.notifier(themeModeProvider)->set(mode));
            QTest::qWait(300); // the rebuild and the cross-fade
            t.scrollTo(t.page->customRules(), 200);
            t.shot(out, name);
            t.scrollTo(t.page->pacSection());
            t.shot(out, name + QStringLiteral("_builtin"));
        };
        switchTo(ThemeMode::dark, QStringLiteral("rules_switched_dark"));
        switchTo(ThemeMode::light, QStringLiteral("rules_switched_light"));
        // Applied directly so that later sets start in light whatever the listener did.
        Theme::apply(ThemeMode::light);
    }
    {
        // Dark is applied before the Tab is built, so this page is created in the dark theme
        // instead of being switched to it.
        Theme::apply(ThemeMode::dark);
        Tab t;
        runTask(t.f->container->notifier(customProxyRulesProvider)->add(QStringLiteral("openai.com")));
        t.setup.tunnel->logs = sampleLog();
        t.setup.tunnel->setState(TunnelStatus::connected, t.setup.servers->first());
        t.shot(out, QStringLiteral("rules_dark"));
        t.scrollTo(t.page->logPanel());
        t.shot(out, QStringLiteral("rules_dark_log"));
        Theme::apply(ThemeMode::light);
    }
});
