// Every control a user can press on each screen carries an accessible name
// that says what it does (a screen reader or a UI automation finds it by
// that name): icon-only buttons (back arrows, close crosses, send, the bell,
// refresh) and the tappable rows and tiles alike. A lone arrow or cross
// glyph is no name.

#include <QtTest>

#include "pages/checkout/checkout_page.h"
#include "pages/forgot_password/forgot_password_page.h"
#include "pages/home/home_fixture.h"
#include "pages/home/home_page.h"
#include "pages/home/node_sheet.h"
#include "pages/home/notice_panel.h"
#include "pages/login/login_page.h"
#include "pages/order/order_page.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/plan/plan_page.h"
#include "pages/profile/community_sheet.h"
#include "pages/profile/invite_sheet.h"
#include "pages/profile/profile_page.h"
#include "pages/register/register_page.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/server_picker_sheet.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_list_page.h"
#include "pages/wallet/topup_page.h"
#include "support/drain_events.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"
#include "widgets/error_banner.h"
#include "widgets/notice_dialog.h"
#include "widgets/snackbar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QRegularExpression>

namespace {

// The shown controls of `window`: buttons, and widgets that answer a tap
// with the pointing hand (only where it is set, not where it is inherited
// from the control around).
QList<QWidget *> controls(QWidget *window)
{
    // findChildren searches recursively, so controls nested in rows, sheets and dialogs parented
    // to the window are all found; isVisibleTo measures visibility against the window itself, so
    // the check works whatever the window's own shown state.
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Hidden, disabled and mouse-transparent widgets cannot be pressed, so they need no name
        // and are left out.
        if (!w->isVisibleTo(window) || !w->isEnabled() || w->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // WA_SetCursor is set only on a widget whose own setCursor was called, so the labels
        // inside a pointing-hand row are not counted again through the cursor they inherit; the
        // row itself is counted once.
        if (qobject_cast<QAbstractButton *>(w) ||
            (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor))
            out << w;
    }
    return out;
}

// Those whose accessible name says nothing.
QStringList unnamedControls(QWidget *window)
{
    // Any letter or digit in any script counts as a word, so a name made only of arrows, crosses,
    // punctuation or spaces fails; for example "Back" passes and a lone arrow glyph does not.
    // Static, so the pattern is built once for every row.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]"));
    QStringList out;
    for (QWidget *w : controls(window)) {
        // A widget with no accessible interface gets an empty name and is therefore reported.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        // Each report gives class name, object name and the name found in quotes, so a failure
        // points at the widget even when its object name is empty.
        if (!name.contains(word))
            out << QStringLiteral("%1#%2 \"%3\"")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), name);
    }
    return out;
}

// One plan shared by the plan detail and checkout rows; it has a one-entry JSON feature list and
// prices for two periods.
Plan plan()
{
    Plan p;
    p.id = 7;
    p.name = QStringLiteral("标准版");
    p.content = QStringLiteral("[{\"feature\":\"不限速\",\"support\":true}]");
    // The LL suffix keeps the product in 64 bits: 100 × 1073741824 = 107374182400, far beyond the
    // range of int.
    p.transferEnable = 100LL * 1073741824;
    p.setPrice(SubscriptionPeriod::monthly, 1500);
    p.setPrice(SubscriptionPeriod::yearly, 15000);
    return p;
}

} // namespace

// A single data-driven test: each row names one screen, the body builds it on a fully stocked
// fixture and asserts that no pressable control lacks a word in its name.
class TestAccessibleNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so anything the pages store stays out of
    // the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everyControlIsNamed_data()
    {
        // The row name and the screen column carry the same string, which the if-chain in
        // everyControlIsNamed matches.
        QTest::addColumn<QString>("screen");
        for (const char *s : {"sign-in", "registration", "password reset", "home",         "notice panel",
                              "rules",   "node picker",  "store",          "plan detail",  "checkout",
                              "top-up",  "orders",       "profile",        "invitation",   "community",
                              "tickets", "ticket",       "announcement",   "error banner", "notification"})
            QTest::newRow(s) << QString::fromLatin1(s);
        QTest::newRow("node sheet") << QStringLiteral("node sheet");
    }
    void everyControlIsNamed()
    {
        QFETCH(QString, screen);
        // Every row gets the same setup (signed-in account, two servers, one plan, one notice a
        // minute old), so whichever screen is built has content with its own buttons and rows
        // rather than only empty states.
        HomeSetup s;
        s.auth = demoSignedIn();
        s.servers = QList<Server>{server(1, QStringLiteral("HK 01")), server(2, QStringLiteral("JP 02"))};
        s.extra << overrideWith(plansProvider, QList<Plan>{plan()});
        TgNotice tg;
        tg.id = 9;
        tg.content = QStringLiteral("#公告 新节点上线");
        tg.hashtags = {QStringLiteral("公告")};
        tg.date = QDateTime::currentDateTime().addSecs(-60);
        s.notices = QList<TgNotice>{tg};
        PageFixture f(s.overrides());
        Container &c = *f.container;
        Ticket ticket;
        ticket.id = 3;
        ticket.title = QStringLiteral("无法连接");
        ticket.status = 1;
        ticket.createdAt = QDateTime::currentSecsSinceEpoch();
        ticket.messages = {TicketMessage{true, QStringLiteral("请重启试试"), QDateTime::currentSecsSinceEpoch()}};
        // These adapter hooks return tasks that finish at once with the fixed ticket, so the
        // ticket list and the ticket detail fill without any network.
        f.adapter->onTickets = [ticket]() -> QCoro::Task<QList<Ticket>> { co_return QList<Ticket>{ticket}; };
        f.adapter->onTicketDetail = [ticket](std::int64_t) -> QCoro::Task<Ticket> { co_return ticket; };
        // One community link gives the community sheet a tappable row to check.
        f.adapter->onGuestConfig = []() -> QCoro::Task<GuestConfig> {
            GuestConfig g;
            g.community = {CommunityLink{QStringLiteral("官方频道"), QStringLiteral("公告与活动"),
                                         QStringLiteral("https://t.me/example"), QStringLiteral("telegram")}};
            co_return g;
        };
        AppRoute route;
        route.id = QStringLiteral("r1");
        route.name = QStringLiteral("Telegram");
        route.iconLetter = QStringLiteral("T");
        // runTask drives each add to completion before any page is built, so the rules screen
        // starts with one app route and one custom rule already listed.
        runTask(c.notifier(appRoutesProvider)->add(route));
        runTask(c.notifier(customProxyRulesProvider)->add(QStringLiteral("example.com")));

        // Stays null for sheets, dialogs, the banner and the snackbar, which attach themselves to
        // f.window instead of becoming the stack's root.
        QWidget *page = nullptr;
        if (screen == "sign-in") {
            page = new LoginPage(nullptr, &c);
        } else if (screen == "registration") {
            page = new RegisterPage(nullptr, &c);
        } else if (screen == "password reset") {
            page = new ForgotPasswordPage(nullptr, &c);
        } else if (screen == "home") {
            page = new HomePage(nullptr, &c);
        } else if (screen == "node sheet") {
            BottomSheet::open(&f.window, new NodeSheet(std::nullopt, {}, nullptr, &c), SheetOptions{0.67});
        } else if (screen == "notice panel") {
            showNoticePanel(&f.window, &c);
        } else if (screen == "rules") {
            page = new RulesPage(nullptr, &c);
        } else if (screen == "node picker") {
            BottomSheet::open(&f.window, new _ServerPickerSheet(&c, std::nullopt, false));
        } else if (screen == "store") {
            page = new PlanPage(nullptr, &c);
        } else if (screen == "plan detail") {
            page = new _PlanDetailPage(plan(), &c);
        } else if (screen == "checkout") {
            page = new CheckoutPage(plan(), SubscriptionPeriod::monthly, &c);
        } else if (screen == "top-up") {
            page = new TopupPage(&c);
        } else if (screen == "orders") {
            page = new OrderPage(&c);
        } else if (screen == "profile") {
            page = new ProfilePage(nullptr, &c);
        } else if (screen == "invitation") {
            InviteInfo info;
            info.codes = {InviteCode{QStringLiteral("ABC123")}};
            info.inviteUrl = QStringLiteral("https://example.test/r/ABC123");
            BottomSheet::open(&f.window, new _InviteSheet(info));
        } else if (screen == "community") {
            BottomSheet::open(&f.window, new _CommunitySheet(&c));
        } else if (screen == "tickets") {
            page = new TicketListPage(nullptr, &c);
        } else if (screen == "ticket") {
            page = new TicketDetailPage(ticket, nullptr, &c);
        } else if (screen == "announcement") {
            Notice n;
            n.title = QStringLiteral("公告");
            n.content = QStringLiteral("<p>正文</p>");
            showNoticeDialog(&f.window, n, {});
        } else if (screen == "error banner") {
            auto *banner = new _ErrorBanner(&f.window);
            banner->setContent(QStringLiteral("连接失败"), {QStringLiteral("line")});
            banner->show();
        } else if (screen == "notification") {
            Snackbar::showWithAction(&f.window, QStringLiteral("规则已备份"), QStringLiteral("复制路径"), [] {});
        }
        if (page) {
            // Only pages go into the stack; the other branches have already placed their widget on
            // the window.
            f.stack->setRoot(QStringLiteral("page"), page);
            // A tab at rest first, then also with its content loaded.
            drainEvents();
        }
        // Loading states come and go; the names hold in whichever shows.
        QTRY_VERIFY(!controls(&f.window).isEmpty());
        // A second drain lets events queued while waiting land before the names are read.
        drainEvents();
        const QStringList unnamed = unnamedControls(&f.window);
        // The failure message lists every unnamed control, one per line.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("\n"))));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
