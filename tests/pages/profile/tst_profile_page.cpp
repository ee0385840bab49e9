/*
 * Drives the profile page through a ProfileFixture with scripted panel answers and checks what it
 * shows and does: the user card and figures from the login, subscription, plan and server state,
 * the menu sections with their dialogs and sheets, the refresh flow, link opening and sign-out.
 * Each slot builds its own fixture and overrides only the providers or adapter callbacks it needs.
 * It then waits with QTRY_* for the asynchronous providers to settle before reading widgets by
 * object name. OneShot values hold a coroutine at a chosen point, so in-between states can be
 * seen: a loading plan list, a running refresh or a slow disconnect.
 */
#include <QtTest>

#include "pages/link_opener.h"
#include "pages/profile/community_sheet.h"
#include "pages/profile/invite_sheet.h"
#include "pages/ticket/ticket_list_page.h"
#include "platform/app_info/app_info.h"
#include "platform/errors/panel_exception.h"
#include "platform/format/date_format.h"
#include "platform/gui/desktop/clipboard.h"
#include "platform/http/http_error.h"
#include "profile_fixture.h"
#include "support/drain_events.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/overlay_dialog.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolButton>

namespace {

// One gibibyte, 2^30 = 1,073,741,824 bytes. The figures show such amounts with a "GB" unit, so 3 *
// GiB / 2 reads as 1.50 GB.
constexpr qint64 GiB = qint64(1) << 30;

// Builds subscription usage whose upload and download add up to exactly `used`. Upload takes a
// third, rounded down, and download takes the rest: for used = 3 * GiB / 2, upload is GiB / 2 and
// download is GiB. std::nullopt leaves expiredAt empty.
SubscribeInfo usage(qint64 used, qint64 total, std::optional<qint64> expiredAt)
{
    SubscribeInfo i;
    i.u = used / 3;
    i.d = used - used / 3;
    i.transferEnable = total;
    i.expiredAt = expiredAt;
    return i;
}

// Returns absolute epoch seconds `days` from now, with fractions allowed and negative values in
// the past. inDays(10.5) is now + 907,200 s, and inDays(-5.0 / 24) is 18,000 s ago; the cast
// truncates toward zero.
qint64 inDays(double days) { return QDateTime::currentSecsSinceEpoch() + qint64(days * 86400); }

// A tunnel whose disconnect waits until the test lets it end.
class SlowTunnel : public ClockTunnel {
public:
    // Where disconnect writes its two markers. It must be set before disconnect runs, since it is
    // dereferenced without a check.
    QStringList *events = nullptr;
    // Holds disconnect until the test delivers; until then the tunnel keeps its previous state.
    OneShot<bool> release;
    QCoro::Task<void> disconnect() override
    {
        *events << QStringLiteral("disconnect started");
        co_await release;
        // The state changes only after release, so a caller that waits for disconnected cannot go
        // on early.
        setState(TunnelStatus::disconnected, std::nullopt);
        *events << QStringLiteral("disconnect ended");
    }
};

// A login state whose build always fails with a PanelException, for the page's error path.
class FailingAuth : public AuthNotifier {
public:
    QCoro::Task<AuthState> build() override
    {
        throw PanelException(QStringLiteral("登录状态读取失败"));
        // Never reached. It makes build a coroutine, so the exception travels through the returned
        // task rather than leaving the call directly.
        co_return AuthState();
    }
};

// Signed in, with the plans held until `ready` comes (then plan 5,
// "高级版"): the badge names the plan id meanwhile.
void startWithHeldPlans(ProfileFixture &p, OneShot<bool> ready)
{
    // The plans provider is replaced by a coroutine that parks on `ready`. Delivering on the
    // caller's OneShot is what lets it finish with the named plan.
    p.start(ProfileFixture::signedIn(demoUser()),
            {overrideWith(plansProvider, [ready](Ref) -> QCoro::Task<QList<Plan>> {
                co_await ready;
                co_return QList<Plan>{namedPlan(5, QStringLiteral("高级版"))};
            })});
    // A failing QTRY_/QVERIFY here returns only from this helper, so callers check
    // QTest::currentTestFailed() afterwards.
    QTRY_VERIFY(p.body());
    QVERIFY(p.body()->textsOf(QStringLiteral("userCard")).contains(QStringLiteral("套餐 #5")));
}

} // namespace

// One slot per behaviour. Qt Test runs the slots in declaration order, with initTestCase first.
class TestProfilePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Points QStandardPaths at test locations, so stored preferences such as theme and locale stay
    // out of the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The card and the four figures from the login state, the plans and the servers.
    void figuresShown()
    {
        ProfileFixture p;
        // Three servers, so the 可用节点 figure becomes 3.
        p.setup.servers = QList<Server>{server(1, "HK 01"), server(2, "JP 01"), server(3, "US 01")};
        UserInfo u = demoUser();
        // Balance is in hundredths: 1,234,567 is 12,345.67, which the stats row shows as 1.23 in
        // units of 万 (ten thousand).
        u.balance = 1'234'567;
        // Ten and a half days out. The card and the figure both show 10, the whole days left.
        const qint64 expiry = inDays(10.5);
        p.start(ProfileFixture::signedIn(u, usage(3 * GiB / 2, 10 * GiB, expiry)),
                {overrideWith(plansProvider, QList<Plan>{namedPlan(5, QStringLiteral("标准版"))})});
        QTRY_VERIFY(p.body());
        // Waits for the server count, which can arrive from its own provider after the body first
        // appears.
        QTRY_COMPARE(p.body()->figures().serverCount, 3);
        QCOMPARE(p.body()->textsOf(QStringLiteral("userCard")),
                 QStringList({"alice@example.com", "标准版", "UID: #42", "流量使用", "1.50 GB / 10.00 GB",
                              "到期：" + DateFormat::date(expiry), "剩余 10 天"}));
        // The row is flattened as label, value and unit for each of the four figures.
        QCOMPARE(p.body()->textsOf(QStringLiteral("statsRow")),
                 QStringList({"剩余天数", "10", "天", "已用流量", "1.50", "GB", "可用节点", "3", "个", "账户余额",
                              "1.23", "万"}));
        // The bar holds 150 for 1.5 of 10 GB, which matches a thousand steps per full bar.
        auto *bar = qobject_cast<QProgressBar *>(p.body()->part(QStringLiteral("usageBar")));
        QVERIFY(bar);
        QCOMPARE(bar->value(), 150);
    }

    // While the plans load the badge names the plan id; their arrival renames it.
    void planBadgeFollowsPlans()
    {
        ProfileFixture p;
        OneShot<bool> plansReady;
        startWithHeldPlans(p, plansReady);
        // startWithHeldPlans can fail inside its own frame; stop here then, since body() may be
        // null.
        if (QTest::currentTestFailed())
            return;
        // Lets the held plan list finish, so the badge changes from the id to the plan's name.
        plansReady.deliver(true);
        QTRY_VERIFY(p.body()->textsOf(QStringLiteral("userCard")).contains(QStringLiteral("高级版")));
    }

    // Hidden behind another tab the body is not rebuilt for each change; it
    // shows the last of them when it is shown again.
    void hiddenBodyCatchesUpWhenShown()
    {
        ProfileFixture p;
        OneShot<bool> plansReady;
        startWithHeldPlans(p, plansReady);
        if (QTest::currentTestFailed())
            return;
        // Hidden before the plans arrive, so their change lands while the page is not visible.
        p.page->hide();
        plansReady.deliver(true);
        // Waits until the provider holds the plans, so the check below is about the hidden body
        // and not about loading still running.
        QTRY_VERIFY(p.f->container->read(plansProvider).hasValue());
        // Runs queued events first, so a rebuild the hidden page did perform would show up in the
        // labels read next.
        drainEvents();
        QStringList shownWhileHidden;
        // Reads the labels straight from the widget tree instead of through body(), to see what
        // the hidden page holds right now.
        for (QLabel *l : p.page->findChild<QWidget *>(QStringLiteral("userCard"))->findChildren<QLabel *>())
            shownWhileHidden << l->text();
        QVERIFY(shownWhileHidden.contains(QStringLiteral("套餐 #5")));
        p.page->show();
        // A plain QVERIFY, not QTRY, so showing the page must bring in the last state at once.
        QVERIFY(p.body()->textsOf(QStringLiteral("userCard")).contains(QStringLiteral("高级版")));
    }

    // Two past expiries. Five hours ago still reads 剩余 0 天, and three days ago reads 已过期; both
    // show 0 in the days figure.
    void expiredAccount_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("dayValue");
        QTest::newRow("5 hours ago") << -5.0 / 24 << "剩余 0 天"
                                     << "0";
        QTest::newRow("3 days ago") << -3.0 << "已过期"
                                    << "0";
    }
    void expiredAccount()
    {
        QFETCH(double, days);
        QFETCH(QString, remaining);
        QFETCH(QString, dayValue);
        ProfileFixture p;
        // Zero usage, so only the expiry drives what the card shows.
        p.start(ProfileFixture::signedIn(demoUser(), usage(0, 10 * GiB, inDays(days))));
        QTRY_VERIFY(p.body());
        auto *expiry = p.body()->part(QStringLiteral("expiryLine"));
        auto *left = p.body()->part(QStringLiteral("remainingLine"));
        // Past expiries use the 已于 wording, and both lines carry the errorColour property.
        QVERIFY(static_cast<QLabel *>(expiry)->text().startsWith(QStringLiteral("已于 ")));
        QVERIFY(expiry->property("errorColour").toBool());
        QCOMPARE(static_cast<QLabel *>(left)->text(), remaining);
        QVERIFY(left->property("errorColour").toBool());
        // The first three stats entries are the days figure: label, value, unit.
        QCOMPARE(p.body()->textsOf(QStringLiteral("statsRow")).mid(0, 3), QStringList({"剩余天数", dayValue, "天"}));
    }

    // A state without a user shows nothing; the login state's error shows its text.
    void loginStates()
    {
        ProfileFixture p;
        // Signed out: no spinner, no body and no error, because the page has nothing to show.
        p.start(AuthState::signedOut());
        QTRY_VERIFY(!p.page->showsSpinner());
        QVERIFY(!p.body());
        QVERIFY(p.page->errorText().isEmpty());

        ProfileFixture failed;
        // Dropping the fixture's default auth leaves the FailingAuth override as the only source
        // of the login state.
        failed.setup.auth.reset();
        failed.setup.extra = {overrideWith(authNotifierProvider, std::make_shared<FailingAuth>())};
        // Here the notifier itself must fail, so the fixture, page and stack root are set up one
        // by one instead of through start().
        failed.f = std::make_unique<PageFixture>(failed.setup.overrides());
        failed.page = new ProfilePage(nullptr, failed.f->container.get());
        failed.f->stack->setRoot(QStringLiteral("profile"), failed.page);
        // The thrown message is shown with an "Exception: " prefix, and no body is built.
        QTRY_COMPARE(failed.page->errorText(), QStringLiteral("Exception: 登录状态读取失败"));
        QVERIFY(!failed.page->body());
    }

    void menuEntries_data()
    {
        QTest::addColumn<int>("openTickets");
        QTest::addColumn<QString>("ticketBadge");
        // No open tickets gives an empty badge; otherwise the badge is the count followed by 条进行中.
        QTest::newRow("no open tickets: no badge") << 0 << "";
        QTest::newRow("two open tickets") << 2 << "2条进行中";
    }
    void menuEntries()
    {
        QFETCH(int, openTickets);
        QFETCH(QString, ticketBadge);
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        // Replaces the stat answer after start, then invalidates the provider so it fetches again
        // with this answer.
        p.f->adapter->onUserStat = [openTickets]() -> QCoro::Task<UserStat> { co_return UserStat{openTickets}; };
        p.f->container->invalidate(userStatProvider);
        QTRY_VERIFY(p.body());
        QTRY_COMPARE(p.tile(QStringLiteral("工单支持"))->spec().badge, ticketBadge);
        QStringList shown;
        // Flattens each section into "title, tile|value|badge", with * marking a highlighted tile.
        // One comparison then covers order, values, badges and highlight.
        for (_MenuSection *s : p.body()->sections()) {
            QStringList row{s->title()};
            for (_MenuTile *t : s->tiles())
                row << t->spec().title + "|" + t->spec().value + "|" + t->spec().badge +
                           (t->spec().highlight ? "*" : "");
            shown << row.join(", ");
        }
        // Only 邀请好友 is highlighted. The about tile's value is built from AppInfo::version(), not a
        // literal.
        QCOMPARE(shown, QStringList({
                            "账户, 套餐背包||, 充值余额||, 我的订单||, 邀请好友||赚佣金*",
                            "支持, 社区||, 工单支持||" + ticketBadge + ", 在浏览器中打开面板||",
                            "应用, 主题外观|跟随系统|, 语言|简体中文|, 关于 Velmora|v" + AppInfo::version() + "|",
                        }));
    }

    void themeDialog_data()
    {
        QTest::addColumn<int>("choice"); // 0: dismissed
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("value");
        // Choices are numbered from 1 in the order system, light, dark, and choice1 starts
        // checked.
        QTest::newRow("light") << 2 << "light"
                               << "浅色";
        QTest::newRow("dark") << 3 << "dark"
                              << "深色";
        // Picking the entry that is already current still writes "system".
        QTest::newRow("the current one is written too") << 1 << "system"
                                                        << "跟随系统";
        // Dismissing leaves the key unset, which reads back as the empty default.
        QTest::newRow("dismissed writes nothing") << 0 << ""
                                                  << "跟随系统";
    }
    void themeDialog()
    {
        QFETCH(int, choice);
        QFETCH(QString, stored);
        QFETCH(QString, value);
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        p.tile(QStringLiteral("主题外观"))->spec().onTap();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = p.dialog(QStringLiteral("choiceDialog"))));
        QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("choice1"))->isChecked());
        QCOMPARE(dialog->findChild<QRadioButton *>(QStringLiteral("choice2"))->text(), QStringLiteral("浅色"));
        // Clicking a radio button is what confirms, since the test next waits for the dialog to
        // close.
        if (choice > 0)
            dialog->findChild<QRadioButton *>(QStringLiteral("choice%1").arg(choice))->click();
        else
            dialog->reject();
        QTRY_VERIFY(!p.dialog(QStringLiteral("choiceDialog")));
        // Read with an empty default, so an unset key compares equal to the empty expected value.
        QTRY_COMPARE(p.f->prefs->getString(QStringLiteral("orvex_theme_mode"), QString()), stored);
        QTRY_COMPARE(p.tile(QStringLiteral("主题外观"))->spec().value, value);
    }

    void languageDialog()
    {
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        p.tile(QStringLiteral("语言"))->spec().onTap();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = p.dialog(QStringLiteral("choiceDialog"))));
        QCOMPARE(dialog->findChild<QRadioButton *>(QStringLiteral("choice2"))->text(), QStringLiteral("English"));
        // choice2 is English. The stored value is the short code "en", while the tile shows the
        // label.
        dialog->findChild<QRadioButton *>(QStringLiteral("choice2"))->click();
        QTRY_COMPARE(p.f->prefs->getString(QStringLiteral("orvex_locale"), QString()), QStringLiteral("en"));
        QTRY_COMPARE(p.tile(QStringLiteral("语言"))->spec().value, QStringLiteral("English"));
        // _localeLabel maps by language, so en_US also gives English and zh gives 简体中文.
        QCOMPARE(ProfileMenu::_localeLabel(QStringLiteral("en_US")), QStringLiteral("English"));
        QCOMPARE(ProfileMenu::_localeLabel(QStringLiteral("zh")), QStringLiteral("简体中文"));
    }

    // The about dialog names the version the program runs, from the one version source.
    void aboutDialog()
    {
        // Whatever the running program says it is, not a number of its own.
        const QString before = QCoreApplication::applicationVersion();
        // Uses a version unlike any built-in default, so the checks prove the tile and dialog read
        // the running application's version.
        QCoreApplication::setApplicationVersion(QStringLiteral("3.14.2"));
        // Restores the previous version when the slot returns, including on an early return from a
        // failed QCOMPARE.
        const auto restore = qScopeGuard([before] { QCoreApplication::setApplicationVersion(before); });
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        QCOMPARE(p.tile(QStringLiteral("关于 Velmora"))->spec().value, QStringLiteral("v3.14.2"));
        p.tile(QStringLiteral("关于 Velmora"))->spec().onTap();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = p.dialog<QMessageBox>(QStringLiteral("aboutDialog"))));
        QVERIFY(box->text().contains(QStringLiteral("Velmora")));
        QVERIFY2(box->text().contains(QStringLiteral("v3.14.2")), qPrintable(box->text()));
        // Rules out a fixed version string in place of the live one.
        QVERIFY(!box->text().contains(QStringLiteral("v1.0.0")));
        box->accept();
    }

    void refresh_data()
    {
        QTest::addColumn<bool>("panelAnswers");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("ms");
        // A good refresh gives a plain snack for 2000 ms. A failed one gives an error snack for
        // 4000 ms with the connection reason.
        QTest::newRow("answered") << true << "刷新成功" << int(SnackKind::plain) << 2000;
        QTest::newRow("panel unreachable") << false << "刷新失败：无法连接到服务器" << int(SnackKind::error) << 4000;
    }
    void refresh()
    {
        QFETCH(bool, panelAnswers);
        QFETCH(QString, snack);
        QFETCH(int, kind);
        QFETCH(int, ms);
        ProfileFixture p;
        // Known usage and no expiry, so the failed case has a fixed set of figures to compare
        // against.
        p.start(ProfileFixture::signedIn(demoUser(), usage(GiB, 10 * GiB, std::nullopt)));
        QTRY_VERIFY(p.body());
        OneShot<bool> answer;
        // The user-info call parks on `answer`, keeping the refresh running while the spinner is
        // checked. When the panel does not answer, the call throws a connection error after
        // release.
        p.f->adapter->onUserInfo = [answer, panelAnswers]() -> QCoro::Task<UserInfo> {
            co_await answer;
            if (!panelAnswers)
                throw HttpError(HttpErrorKind::ConnectionError, HttpRequest(), QStringLiteral("refused"));
            UserInfo u = demoUser();
            u.balance = 99'900;
            co_return u;
        };
        // Subscription answers at once with 2 GiB used; only the user info is held.
        p.f->adapter->onSubscribeInfo = []() -> QCoro::Task<SubscribeInfo> {
            co_return usage(2 * GiB, 10 * GiB, std::nullopt);
        };
        // Counted before the click, so the later check proves the refresh itself caused another
        // stat load.
        const qsizetype statLoads = p.f->adapter->calls.count(QStringLiteral("getUserStat()"));
        auto *button = qobject_cast<QToolButton *>(p.body()->part(QStringLiteral("refreshButton")));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("刷新"));
        QTest::mouseClick(button, Qt::LeftButton);
        // While the refresh runs, the refresh button is swapped for a "refreshing" part.
        QTRY_VERIFY(p.body()->refreshing());
        QVERIFY(p.body()->part(QStringLiteral("refreshing")));
        QVERIFY(!p.body()->part(QStringLiteral("refreshButton")));
        // A second refresh (the pull) while one runs does nothing.
        p.body()->_doRefresh();
        // Still one user-info call, because the held first refresh is the only one.
        QCOMPARE(p.f->adapter->calls.count(QStringLiteral("getUserInfo()")), 1);
        answer.deliver(true);
        QTRY_VERIFY(!p.body()->refreshing());
        QTRY_COMPARE(p.f->snack(), snack);
        QCOMPARE(int(p.f->snackKind()), kind);
        QCOMPARE(p.f->snackMs(), ms);
        // A failed refresh keeps the figures; a good one shows the new ones.
        const QStringList stats = p.body()->textsOf(QStringLiteral("statsRow"));
        // The balance is the entry right after its label in the flattened row. 99,900 hundredths
        // shows as 999.00, while a failure leaves the old 12.34.
        const QString balance = stats.value(stats.indexOf(QStringLiteral("账户余额")) + 1);
        QCOMPARE(balance, panelAnswers ? QStringLiteral("999.00") : QStringLiteral("12.34"));
        // The button comes back whichever way the refresh ended.
        QVERIFY(p.body()->part(QStringLiteral("refreshButton")));
        // The open-ticket count of the menu reloads.
        QTRY_VERIFY(p.f->adapter->calls.count(QStringLiteral("getUserStat()")) > statLoads);
    }

    // The profile closed while a refresh waits for a slow panel: the refresh
    // ends without touching the closed page (the ticket count still reloads).
    void closedDuringRefresh()
    {
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        OneShot<bool> answer;
        p.f->adapter->onUserInfo = [answer]() -> QCoro::Task<UserInfo> {
            co_await answer;
            co_return demoUser();
        };
        // Someone else still shows the ticket count, so its reload is seen.
        QObject other;
        p.f->container->watch(userStatProvider, &other, [](const auto &) {});
        // Taken before the refresh starts, to tell its reload apart from earlier ones.
        const qsizetype statLoads = p.f->adapter->calls.count(QStringLiteral("getUserStat()"));
        QTest::mouseClick(qobject_cast<QToolButton *>(p.body()->part(QStringLiteral("refreshButton"))), Qt::LeftButton);
        QTRY_VERIFY(p.body()->refreshing());
        // A QPointer nulls itself when its object is destroyed, so the next check proves deleting
        // the page took the body with it.
        QPointer<_ProfileBody> body = p.body();
        delete p.page;
        p.page = nullptr;
        QVERIFY(!body);
        // Released only after the page is gone, so the rest of the refresh runs with no page to
        // update.
        answer.deliver(true);
        QTRY_VERIFY(p.f->adapter->calls.count(QStringLiteral("getUserStat()")) > statLoads);
        // No snack appears for a refresh whose page was closed.
        QVERIFY(p.f->snack().isEmpty());
    }

    void inviteSheet()
    {
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        InviteInfo info;
        info.codes = {InviteCode{QStringLiteral("ORVX2026")}};
        info.userNum = 0;
        // paybackTotal is in hundredths: 1250 shows as ¥12.50, and the user count 0 shows as 0 人.
        info.paybackTotal = 1250;
        info.inviteUrl = QStringLiteral(
            "https://panel.example/auth/register?code=ORVX2026&from=a-very-long-campaign-name-that-does-not-fit");
        info.giftText = QStringLiteral("每邀请一位好友可获得 10% 返利");
        InvitePayback payback;
        payback.userName = QStringLiteral("li***@qq.com");
        payback.amount = *YuanAmount::fromText(QStringLiteral("12.5"));
        info.paybacks = {payback};
        // The invite info is set before the tap, since the tap is what fetches it.
        p.f->adapter->onInviteInfo = [info]() -> QCoro::Task<InviteInfo> { co_return info; };
        p.tile(QStringLiteral("邀请好友"))->spec().onTap();
        _InviteSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = p.f->window.findChild<_InviteSheet *>()));
        QStringList texts;
        // Empty labels are skipped, so the list holds only shown text.
        for (QLabel *l : sheet->findChildren<QLabel *>()) {
            if (!l->text().isEmpty())
                texts << l->text();
        }
        // Each expected text must appear somewhere in the sheet; order is not checked. The payback
        // amount 12.5 shows as +¥12.50.
        for (const char *t : {"邀请好友", "每邀请一位好友可获得 10% 返利", "已邀请", "0 人", "累计返利", "¥12.50",
                              "邀请链接", "邀请码", "ORVX2026", "邀请记录", "li***@qq.com", "+¥12.50"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QCOMPARE(BottomSheet::of(sheet)->options().heightFraction, 0.72);
        // Copying the link puts the whole link there, however much the tile shows.
        const QList<_InviteCopyTile *> tiles = sheet->findChildren<_InviteCopyTile *>();
        // Two copy tiles, one for the link and one for the code, with the link's first.
        QCOMPARE(tiles.size(), 2);
        QTest::mouseClick(tiles.first()->findChild<QToolButton *>(QStringLiteral("copyButton")), Qt::LeftButton);
        QCOMPARE(Clipboard::text(), info.inviteUrl);
        QCOMPARE(p.f->snack(), QStringLiteral("已复制"));
        // The close button removes the sheet from the window.
        sheet->findChild<QToolButton *>(QStringLiteral("closeButton"))->click();
        QTRY_VERIFY(!p.f->window.findChild<_InviteSheet *>());
    }

    void inviteSheetWithoutLinkCodeOrPaybacks()
    {
        // Built straight from an empty InviteInfo, with no page or fetch needed.
        _InviteSheet sheet{InviteInfo{}};
        QVERIFY(sheet.findChildren<_InviteCopyTile *>().isEmpty());
        QVERIFY(!sheet.findChild<QLabel *>(QStringLiteral("recordsTitle")));
        QVERIFY(!sheet.findChild<QWidget *>(QStringLiteral("giftBox")));
        QStringList values;
        for (QLabel *l : sheet.findChildren<QLabel *>(QStringLiteral("statValue")))
            values << l->text();
        // The two stat values fall back to 0 人 and ¥0.00.
        QCOMPARE(values, QStringList({"0 人", "¥0.00"}));
    }

    void inviteFailure_data()
    {
        QTest::addColumn<int>("kind"); // 0 panel refusal, 1 transport with message body, 2 transport
        QTest::addColumn<QString>("shown");
        // A PanelException's text keeps the "Exception: " prefix.
        QTest::newRow("panel refusal keeps its prefix") << 0 << "Exception: 邀请功能暂未开放";
        // A reply body with a JSON message wins over the transport text, even though the thrown
        // kind is a connection error.
        QTest::newRow("reply message") << 1 << "请先登录";
        // With no reply, the transport message is shown after 网络错误：.
        QTest::newRow("transport") << 2 << "网络错误：Connection refused";
    }
    void inviteFailure()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        p.f->adapter->onInviteInfo = [kind]() -> QCoro::Task<InviteInfo> {
            if (kind == 0)
                throw PanelException(QStringLiteral("邀请功能暂未开放"));
            std::optional<HttpResponse> reply;
            if (kind == 1) {
                HttpResponse r;
                r.statusCode = 401;
                r.body = R"({"message":"请先登录"})";
                reply = r;
            }
            // Kinds 1 and 2 throw the same connection error and differ only in whether a reply is
            // attached.
            throw HttpError(HttpErrorKind::ConnectionError, HttpRequest(), QStringLiteral("Connection refused"), reply);
            // Never reached; it makes the lambda a coroutine, so the throw surfaces through its
            // task.
            co_return InviteInfo{};
        };
        p.tile(QStringLiteral("邀请好友"))->spec().onTap();
        QTRY_COMPARE(p.f->snack(), shown);
        QCOMPARE(p.f->snackKind(), SnackKind::error);
        // A failed fetch opens no sheet.
        QVERIFY(!p.f->window.findChild<_InviteSheet *>());
    }

    void communityStates_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("text");
        QTest::newRow("no links") << false << "暂无社区链接";
        // A failed fetch shows the same empty text as a config with no links.
        QTest::newRow("fetch failed") << true << "暂无社区链接";
    }
    void communityStates()
    {
        QFETCH(bool, fails);
        QFETCH(QString, text);
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        // Set before the tap that opens the sheet.
        p.f->adapter->onGuestConfig = [fails]() -> QCoro::Task<GuestConfig> {
            if (fails)
                throw HttpError(HttpErrorKind::ConnectionError, HttpRequest(), QStringLiteral("refused"));
            co_return GuestConfig{};
        };
        QTRY_VERIFY(p.body());
        p.tile(QStringLiteral("社区"))->spec().onTap();
        _CommunitySheet *sheet = nullptr;
        QTRY_VERIFY((sheet = p.f->window.findChild<_CommunitySheet *>()));
        QTRY_COMPARE(sheet->stateText(), text);
        // No rows in either case.
        QVERIFY(sheet->rows().isEmpty());
    }

    void iconsAndColours_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("icon"); // -1: none (the 𝕏 letter)
        QTest::addColumn<QString>("colour");
        QTest::newRow("telegram") << "telegram" << int(LineIconKind::send) << "#2aabee";
        QTest::newRow("group") << "group" << int(LineIconKind::people) << "#2aabee";
        QTest::newRow("youtube") << "youtube" << int(LineIconKind::playCircle) << "#f44336";
        QTest::newRow("twitter") << "twitter" << -1 << "#1a1a1a";
        QTest::newRow("tiktok") << "tiktok" << int(LineIconKind::musicNote) << "#010101";
        QTest::newRow("instagram") << "instagram" << int(LineIconKind::camera) << "#e1306c";
        QTest::newRow("email") << "email" << int(LineIconKind::mail) << "#009688";
        // Keys are matched case-sensitively, so "Telegram" falls back to the plain link icon and
        // its grey.
        QTest::newRow("capital T is no key") << "Telegram" << int(LineIconKind::link) << "#607d8b";
        // A picture URL as key gets the link icon and the link colour.
        QTest::newRow("image url") << "https://panel.example/i.png" << int(LineIconKind::link) << "#607d8b";
        QTest::newRow("no icon given") << "link" << int(LineIconKind::link) << "#607d8b";
    }
    void iconsAndColours()
    {
        QFETCH(QString, key);
        QFETCH(int, icon);
        QFETCH(QString, colour);
        const std::optional<LineIconKind> kind = _CommunitySheet::_iconFor(key);
        // A null kind, used for the 𝕏 letter, maps to -1 so it can be compared with the table.
        QCOMPARE(kind ? int(*kind) : -1, icon);
        QCOMPARE(_CommunitySheet::_colorFor(key).name(), colour);
    }

    // Links go to the system's browser only with a web, e-mail or Telegram
    // address; another is refused with a message, an unparsable one does nothing.
    void communityLinks()
    {
        // Collects the URLs the page hands on for opening.
        UrlCatcher catcher;
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        GuestConfig config;
        // Four links: a Telegram web address, a local file, one that cannot be parsed, and a web
        // link whose icon is over plain http.
        config.community = {
            CommunityLink{QStringLiteral("频道"), QStringLiteral("最新公告"), QStringLiteral("https://t.me/orvex"),
                          QStringLiteral("telegram")},
            CommunityLink{QStringLiteral("本地文件"), QString(), QStringLiteral("file:///C:/Windows/System32/cmd.exe"),
                          QStringLiteral("link")},
            CommunityLink{QStringLiteral("坏链接"), QString(), QStringLiteral("http://exa mple.com/%zz"),
                          QStringLiteral("link")},
            CommunityLink{QStringLiteral("网站"), QString(), QStringLiteral("https://orvex.example/docs"),
                          QStringLiteral("http://icons.example/web.png")},
        };
        p.f->adapter->onGuestConfig = [config]() -> QCoro::Task<GuestConfig> { co_return config; };
        QTRY_VERIFY(p.body());
        p.tile(QStringLiteral("社区"))->spec().onTap();
        _CommunitySheet *sheet = nullptr;
        QTRY_VERIFY((sheet = p.f->window.findChild<_CommunitySheet *>()));
        // Waits for the fetched config, since the sheet can open before its rows.
        QTRY_COMPARE(sheet->rows().size(), 4);
        // A row without a subtitle shows its title alone.
        QVERIFY(sheet->rows().at(0)->findChild<QLabel *>(QStringLiteral("linkSubtitle")));
        QVERIFY(!sheet->rows().at(1)->findChild<QLabel *>(QStringLiteral("linkSubtitle")));

        QTest::mouseClick(sheet->rows().at(0), Qt::LeftButton);
        // Only the https link reaches the catcher.
        QCOMPARE(catcher.urls, QList<QUrl>({QUrl(QStringLiteral("https://t.me/orvex"))}));

        // The file link is refused. Nothing more is caught, and the refusal text comes up as an
        // error snack.
        QTest::mouseClick(sheet->rows().at(1), Qt::LeftButton);
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(p.f->snack(), LinkOpener::refusedText);
        QCOMPARE(p.f->snackKind(), SnackKind::error);

        // Taps the unparsable link directly; no URL is handed on.
        sheet->tapRow(2);
        QCOMPARE(catcher.urls.size(), 1);
        // The sheet stays open.
        QVERIFY(sheet->isVisible());
        // A picture over plain http is not fetched: the link icon stays.
        QLabel *icon = sheet->rows().at(3)->findChild<QLabel *>(QStringLiteral("linkIcon"));
        // The label still has a pixmap, the fallback link icon, while pictureLoaded stays false.
        QVERIFY(icon && !icon->pixmap().isNull());
        QVERIFY(!icon->property("pictureLoaded").toBool());
    }

    void openInBrowser_data()
    {
        QTest::addColumn<QString>("url"); // "!": the adapter cannot give one
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("opened");
        // The adapter's refusal text keeps its "Unsupported operation: " prefix.
        QTest::newRow("unsupported") << "!"
                                     << "Unsupported operation: 暂不支持一键登录" << false;
        // A URL that cannot be parsed and a relative one both count as invalid.
        QTest::newRow("unparsable") << "http://exa mple.com/%zz"
                                    << "Exception: 无效链接" << false;
        QTest::newRow("relative") << "panel/login"
                                  << "Exception: 无效链接" << false;
        // An absolute URL that is not a web link gets LinkOpener's refusal text.
        QTest::newRow("not a web link") << "file:///etc/passwd" << LinkOpener::refusedText << false;
        // Only this row opens anything, and it shows no snack.
        QTest::newRow("web link") << "https://panel.example/auth/quick?t=1"
                                  << "" << true;
    }
    void openInBrowser()
    {
        QFETCH(QString, url);
        QFETCH(QString, snack);
        QFETCH(bool, opened);
        UrlCatcher catcher;
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        p.f->adapter->onQuickLoginUrl = [url]() -> QCoro::Task<QString> {
            if (url == "!")
                throw UnsupportedOperationException(QStringLiteral("暂不支持一键登录"));
            co_return url;
        };
        // runTask drives _openInBrowser to its end, so plain QCOMPARE checks see the final snack
        // and catcher.
        runTask(ProfileMenu::_openInBrowser(p.body(), p.f->container.get()));
        QCOMPARE(p.f->snack(), snack);
        QCOMPARE(catcher.urls.size(), opened ? 1 : 0);
    }

    void ticketEntryOpensTheList()
    {
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        // An empty ticket list, so the opened list page has an answer to load.
        p.f->adapter->onTickets = []() -> QCoro::Task<QList<Ticket>> { co_return {}; };
        QTRY_VERIFY(p.body());
        p.tile(QStringLiteral("工单支持"))->spec().onTap();
        // The list page is pushed on the fixture's stack above the profile.
        QTRY_VERIFY(qobject_cast<TicketListPage *>(p.f->stack->top()));
    }

    void signOutCancelled()
    {
        ProfileFixture p;
        p.start(ProfileFixture::signedIn(demoUser()));
        QTRY_VERIFY(p.body());
        // The logout button opens a confirmation rather than signing out.
        QTest::mouseClick(p.body()->logoutButton(), Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = p.dialog<QWidget>(QStringLiteral("logoutDialog"))));
        // The in-window dialog over a dimmed backdrop, as every confirmation.
        OverlayDialog *overlay = OverlayDialog::of(dialog);
        QVERIFY(overlay);
        // Drawn inside the fixture's window, not as a separate top-level.
        QCOMPARE(overlay->window(), &p.f->window);
        QCOMPARE(overlay->titleText(), QStringLiteral("确认退出"));
        QCOMPARE(overlay->bodyText(), QStringLiteral("确定要退出登录吗？"));
        QCOMPARE(overlay->options().barrier.alpha(), 138);
        // No visible top-level QDialog may exist, which rules out a separate modal dialog.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!(qobject_cast<QDialog *>(w) && w->isVisible()), qPrintable(w->objectName()));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->text(), QStringLiteral("取消"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("confirm"))->text(), QStringLiteral("退出"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        // Cancelling leaves the button idle, never calls onLogout, and keeps the user signed in.
        QTRY_VERIFY(!p.body()->logoutButton()->isBusy());
        QVERIFY(!p.f->adapter->calls.contains(QStringLiteral("onLogout()")));
        QVERIFY(p.f->container->read(authNotifierProvider).value().loggedIn);
    }

    // Signing out while connected ends the tunnel first; only then is the account forgotten.
    void signOutWhileConnected()
    {
        // Collects the tunnel's markers in the order they happen.
        QStringList events;
        auto tunnel = std::make_shared<SlowTunnel>();
        tunnel->events = &events;
        ProfileFixture p;
        // The slow tunnel replaces the fixture's own. It is connected after start, so sign-out
        // sees a live connection.
        p.setup.tunnel = tunnel;
        p.start(ProfileFixture::signedIn(demoUser()));
        tunnel->setState(TunnelStatus::connected, server(1, "HK 01"));
        QTRY_VERIFY(p.body());
        QTest::mouseClick(p.body()->logoutButton(), Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = p.dialog<QWidget>(QStringLiteral("logoutDialog"))));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        // Confirming starts the disconnect, which now waits on release.
        QTRY_COMPARE(events, QStringList({"disconnect started"}));
        QVERIFY(p.body()->logoutButton()->isBusy());
        // Lets every queued event run, so a sign-out that did not wait for the disconnect would
        // have reached onLogout by now.
        drainEvents();
        QVERIFY(!p.f->adapter->calls.contains(QStringLiteral("onLogout()")));
        QVERIFY(p.f->container->read(authNotifierProvider).value().loggedIn);
        // Ending the disconnect lets sign-out go on, after which the user is signed out.
        tunnel->release.deliver(true);
        QTRY_VERIFY(!p.f->container->read(authNotifierProvider).value().loggedIn);
        QCOMPARE(events, QStringList({"disconnect started", "disconnect ended"}));
        QCOMPARE(tunnel->clears, 1); // the clear of the system proxy was awaited
        QCOMPARE(tunnel->status(), TunnelStatus::disconnected);
    }
};

QTEST_MAIN(TestProfilePage)
#include "tst_profile_page.moc"
