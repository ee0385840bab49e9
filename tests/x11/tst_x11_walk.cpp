// The demo's main road on a real X server (Xvfb, Qt's xcb platform), every
// step a user takes made with the pointer and the keyboard through the
// server, and what the screen shows read back from it: sign in with the
// demo account (the stand-in service), the announcement, a node chosen in
// the node sheet, connect, traffic through 127.0.0.1:10808, the PAC switch
// clicked off and on (what the switch draws must say what it holds), a live
// theme switch both ways with every tab's texts readable (4.5:1 against
// what they are drawn on), disconnect, sign out and quit without a warning
// of the toolkit. The client runs in this process through its real
// start-up. ORVEX_WALK_SHOTS=<folder> keeps a picture of each tab in each
// theme. scripts/test runs this on its own X server.

#include "app/app_controller.h"
#include "app/orvex_app.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/node_bar.h"
#include "pages/home/node_list_model.h"
#include "pages/home/node_sheet.h"
#include "pages/home/tunnel_card.h"
#include "pages/login/login_page.h"
#include "pages/main_shell.h"
#include "pages/profile/profile_menu.h"
#include "pages/profile/profile_page.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/section_block.h"
#include "pages/rules/switch_sections.h"
#include "pages/shared/auth_field.h"
#include "providers/content_providers.h"
#include "state/container.h"
#include "support/drain_events.h"
#include "support/e2e_client.h"
#include "support/gui_switch_drawing.h"
#include "support/gui_x11_screen.h"
#include "widgets/busy_button.h"
#include "widgets/frosted_nav_bar.h"
#include "widgets/notice_dialog.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWindow>
#include <QtTest>

namespace {

// One wait bound shared by every step, taken from the client fixture.
constexpr int kWaitMs = E2eClient::waitMs;
// The smallest text-to-background contrast ratio that unreadableTexts accepts.
constexpr double kLeastContrast = 4.5;
// The desktop proxy-mode key read through desktopSetting. Connecting expects 'auto', PAC off
// expects 'manual', and disconnecting expects 'none'.
const QString kMode = QStringLiteral("org.gnome.system.proxy mode");
// Tab labels in navigation order. Their count sets how many tabs unreadableTexts walks, and the
// labels appear in failure messages.
const QStringList kTabNames = {QStringLiteral("首页"), QStringLiteral("规则"), QStringLiteral("商店"),
                               QStringLiteral("我的")};

// Runs the event loop until nothing changes on `widget`'s screen area for
// a few turns (slides, fades and the first paints of a new page ended), or
// a few seconds at most: a spinner or a ticking clock never settles, and
// what follows waits for its own outcome anyway.
void settle(QWidget *widget)
{
    // The previous grab, compared against each new one.
    QImage last;
    int same = 0;
    // Not settling in time is no fault (see above).
    static_cast<void>(QTest::qWaitFor(
        [&] {
            drainEvents();
            const QImage now = X11Screen::grab(X11Screen::shownArea(widget));
            // same counts consecutive identical grabs. A null grab or any difference resets it to
            // 0, so three equal non-null grabs in a row end the wait.
            same = (!now.isNull() && now == last) ? same + 1 : 0;
            last = now;
            return same >= 3;
        },
        3000));
}

} // namespace

// QtTest runs the slots in declaration order, and each step starts from the screen the previous
// one left, so the slots form one continuous session.
class TestX11Walk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signIn();
    void announcement();
    void chooseANode();
    void connectAndBrowse();
    void pacSwitchByClicks();
    void disconnect();
    void themeSwitchBothWays();
    void signOutAndQuit();

private:
    // The top-level window that holds the controller's window widget.
    QWidget *window() const { return m_e2e.app()->controller().window()->window(); }
    Container &container() const { return m_e2e.app()->container(); }
    MainShell *shell() const { return E2eClient::visible<MainShell>(); }
    bool click(QWidget *widget, QPoint at = QPoint(-1, -1));
    bool openTab(int index);
    // Every tab's texts, read from the screen, in the theme now applied.
    QStringList unreadableTexts(const QString &theme);
    bool chooseTheme(const QString &row);
    void keepPicture(const QString &name);

    E2eClient m_e2e;
    // Set by the helpers when they return false, so callers can show the reason through QVERIFY2.
    QString m_error;
};

void TestX11Walk::initTestCase()
{
    if (!X11Screen::available())
        QFAIL("runs on an X server only: DISPLAY and QT_QPA_PLATFORM=xcb (scripts/test sets them up)");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error()));
    // The session's own bus, as a desktop has one.
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QTRY_VERIFY_WITH_TIMEOUT(window()->windowHandle() && window()->windowHandle()->isExposed(), kWaitMs);
}

bool TestX11Walk::click(QWidget *widget, QPoint at)
{
    // Guarded, since the widget may be deleted while the wait below runs.
    const QPointer<QWidget> w = widget;
    // A sheet or dialog that just opened gets its place on a later turn.
    if (!QTest::qWaitFor([&] { return w && !X11Screen::shownArea(w).isEmpty(); }, kWaitMs)) {
        m_error = QStringLiteral("%1 never came on the screen").arg(w ? w->metaObject()->className() : "a widget");
        return false;
    }
    // The click is sent through the X server at the caller's point; any failure text is written to
    // m_error.
    return X11Screen::click(w, &m_error, at);
}

bool TestX11Walk::openTab(int index)
{
    MainShell *s = shell();
    if (!s) {
        m_error = QStringLiteral("no main shell");
        return false;
    }
    // Clicks the tab's pill in the navigation bar, the way a user switches tabs.
    if (!click(s->navBar()->pill(index)))
        return false;
    // The selected index and the tab's visibility must both agree before the tab counts as open.
    if (!QTest::qWaitFor([&] { return s->selectedIndex() == index && s->tab(index)->isVisible(); }, kWaitMs)) {
        m_error = QStringLiteral("tab %1 did not open").arg(kTabNames.value(index));
        return false;
    }
    // Waits out the slide and first paints, so later grabs and clicks see the finished tab.
    settle(s->tab(index));
    return true;
}

void TestX11Walk::keepPicture(const QString &name)
{
    const QString folder = qEnvironmentVariable("ORVEX_WALK_SHOTS");
    // Pictures are kept only when the folder variable is set and mkpath succeeds; otherwise this
    // returns quietly.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    // Saved as name.png in that folder, grabbed from the screen area the window covers.
    X11Screen::grab(X11Screen::shownArea(window())).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void TestX11Walk::signIn()
{
    LoginPage *login = nullptr;
    // The assignment inside the condition leaves login pointing at the page once it is visible.
    QTRY_VERIFY_WITH_TIMEOUT((login = E2eClient::visible<LoginPage>()) != nullptr, kWaitMs);
    settle(login);
    QLineEdit *email = login->emailField()->edit();
    QLineEdit *password = login->passwordField()->edit();
    QVERIFY2(click(email), qPrintable(m_error));
    QTRY_VERIFY_WITH_TIMEOUT(email->hasFocus(), kWaitMs);
    // Selects any text already in the field so that the typing below replaces it.
    QVERIFY2(X11Screen::key(QStringLiteral("ctrl+a"), &m_error), qPrintable(m_error));
    QVERIFY2(X11Screen::type(QStringLiteral("demo@orvex.test"), &m_error), qPrintable(m_error));
    QTRY_COMPARE_WITH_TIMEOUT(email->text(), QStringLiteral("demo@orvex.test"), kWaitMs);
    QVERIFY2(click(password), qPrintable(m_error));
    QTRY_VERIFY_WITH_TIMEOUT(password->hasFocus(), kWaitMs);
    QVERIFY2(X11Screen::type(QStringLiteral("orvex-demo-2026"), &m_error), qPrintable(m_error));
    QTRY_COMPARE_WITH_TIMEOUT(password->text(), QStringLiteral("orvex-demo-2026"), kWaitMs);
    QVERIFY2(click(login->loginButton()), qPrintable(m_error));
    HomePage *home = nullptr;
    // Sign-in counts as done once the home page is visible with its tunnel card.
    QTRY_VERIFY_WITH_TIMEOUT((home = E2eClient::visible<HomePage>()) != nullptr && home->tunnelCard(), kWaitMs);
}

void TestX11Walk::announcement()
{
    // Waits for the announcement load to end. The step is skipped if the load gave no data or a
    // value that tests false.
    QTRY_VERIFY_WITH_TIMEOUT(!container().read(announcementProvider).isLoading(), kWaitMs);
    const auto announced = container().read(announcementProvider);
    if (!announced.isData() || !announced.value())
        QSKIP("the stand-in service greets this sign-in without an announcement");
    _NoticeDialog *notice = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((notice = E2eClient::visible<_NoticeDialog>()) != nullptr, kWaitMs);
    settle(notice);
    QVERIFY2(click(notice->okButton()), qPrintable(m_error));
    QTRY_VERIFY_WITH_TIMEOUT(E2eClient::visible<_NoticeDialog>() == nullptr, kWaitMs);
}

void TestX11Walk::chooseANode()
{
    HomePage *home = E2eClient::visible<HomePage>();
    QVERIFY(home);
    TunnelCard *card = home->tunnelCard();
    // Waits until the node bar shows a name, which is the one to be replaced.
    QTRY_VERIFY_WITH_TIMEOUT(!card->nodeBar()->nameText().isEmpty(), kWaitMs);
    const QString before = card->nodeBar()->nameText();
    QVERIFY2(click(card->nodeBar()), qPrintable(m_error));
    NodeSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = E2eClient::visible<NodeSheet>()) != nullptr, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->rowCount() > 1, kWaitMs);
    settle(sheet);
    // Another node than the one shown: the last row on the screen.
    QListView *list = sheet->listView();
    int row = -1;
    // row keeps being overwritten, so it ends as the last row lying wholly inside the viewport
    // whose server name differs from the current one. Rows off the screen cannot be clicked and
    // are passed over.
    for (int r = 0; r < sheet->rowCount(); ++r) {
        const QRect at = list->visualRect(list->model()->index(r, 0));
        if (list->viewport()->rect().contains(at) && sheet->model()->serverAt(r).name != before)
            row = r;
    }
    QVERIFY2(row >= 0, "no other node on the screen");
    const QString chosen = sheet->model()->serverAt(row).name;
    // The sheet may close and be deleted after the click, so it is watched through a QPointer.
    const QPointer<NodeSheet> guard = sheet;
    // Clicks the centre of that row on the list's viewport, where item clicks land.
    QVERIFY2(click(list->viewport(), list->visualRect(list->model()->index(row, 0)).center()), qPrintable(m_error));
    QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), kWaitMs);
    // The node bar must then show the chosen name.
    QTRY_COMPARE_WITH_TIMEOUT(card->nodeBar()->nameText(), chosen, kWaitMs);
}

void TestX11Walk::connectAndBrowse()
{
    HomePage *home = E2eClient::visible<HomePage>();
    QVERIFY(home);
    TunnelCard *card = home->tunnelCard();
    settle(card);
    // The same button connects here and disconnects in the later step.
    QVERIFY2(click(card->connectButton()), qPrintable(m_error));
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("已连接"), kWaitMs);
    // Connecting sets the desktop proxy mode to 'auto', the mode the PAC step expects while PAC is
    // on.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"), kWaitMs);
    QString error;
    // A request through the local proxy must return the body hello with no error text.
    QCOMPARE(m_e2e.fetchThroughProxy(QStringLiteral("/"), &error), QByteArray("hello"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestX11Walk::pacSwitchByClicks()
{
    QVERIFY2(openTab(1), qPrintable(m_error));
    RulesPage *rules = E2eClient::visible<RulesPage>();
    QVERIFY(rules);
    ToggleSwitch *pac = rules->pacSection()->row()->toggle();
    // Scrolls the PAC switch into view with an 80 pixel vertical margin before anything is
    // grabbed.
    rules->scrollArea()->ensureWidgetVisible(pac, 0, 80);
    settle(rules);
    // Reads the switch's drawn state from a grab of exactly its global rectangle, so a switch
    // whose look lags behind its state fails.
    const auto drawn = [pac] { return switchDrawing(X11Screen::grab(QRect(pac->mapToGlobal(QPoint()), pac->size()))); };
    QVERIFY2(pac->isChecked(), "the demo starts with PAC on");
    // The drawn state must match the checked state before any click.
    QTRY_COMPARE_WITH_TIMEOUT(drawn(), switchReading(true), kWaitMs);
    // Off and on again by clicks; each time the setting, the desktop's
    // proxy and what the switch draws agree.
    for (const bool on : {false, true}) {
        QVERIFY2(click(pac), qPrintable(m_error));
        QTRY_COMPARE_WITH_TIMEOUT(pac->isChecked(), on, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode),
                                  on ? QStringLiteral("'auto'") : QStringLiteral("'manual'"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(drawn(), switchReading(on), kWaitMs);
        // A picture of each state, kept only when a folder is configured.
        keepPicture(on ? QStringLiteral("pac-on") : QStringLiteral("pac-off"));
    }
    QString error;
    // Traffic through the proxy still works after the two switches, polled rather than checked
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.fetchThroughProxy(QStringLiteral("/"), &error), QByteArray("hello"), kWaitMs);
}

void TestX11Walk::disconnect()
{
    QVERIFY2(openTab(0), qPrintable(m_error));
    HomePage *home = E2eClient::visible<HomePage>();
    QVERIFY(home);
    TunnelCard *card = home->tunnelCard();
    // Still connected from connectAndBrowse before the click.
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("已连接"), kWaitMs);
    QVERIFY2(click(card->connectButton()), qPrintable(m_error));
    QTRY_COMPARE_WITH_TIMEOUT(card->statusLabel()->title(), QStringLiteral("未连接"), kWaitMs);
    // Disconnecting returns the desktop proxy mode to 'none'.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"), kWaitMs);
}

bool TestX11Walk::chooseTheme(const QString &row)
{
    // The theme row is on the fourth tab, the profile page.
    if (!openTab(3))
        return false;
    ProfilePage *page = E2eClient::visible<ProfilePage>();
    if (!page || !page->body()) {
        m_error = QStringLiteral("no profile page");
        return false;
    }
    _MenuTile *themeTile = nullptr;
    // The last tile with the theme title wins; if there is none, the step fails with a message.
    for (_MenuSection *section : page->body()->sections()) {
        for (_MenuTile *tile : section->tiles()) {
            if (tile->spec().title == QStringLiteral("主题外观"))
                themeTile = tile;
        }
    }
    if (!themeTile) {
        m_error = QStringLiteral("no theme row in the profile menu");
        return false;
    }
    page->body()->scrollArea()->ensureWidgetVisible(themeTile);
    settle(page);
    if (!click(themeTile))
        return false;
    QRadioButton *choice = nullptr;
    // Searches the visible top-level windows named choiceDialog for the radio button whose text is
    // the wanted row.
    const auto offered = [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->objectName() == QLatin1String("choiceDialog")) {
                for (QRadioButton *r : w->findChildren<QRadioButton *>()) {
                    if (r->text() == row)
                        choice = r;
                }
            }
        }
        return choice != nullptr;
    };
    if (!QTest::qWaitFor(offered, kWaitMs)) {
        m_error = QStringLiteral("no theme dialog with \"%1\"").arg(row);
        return false;
    }
    // Guarded, since the dialog may close and be deleted once the choice is made.
    const QPointer<QWidget> dialog = choice->window();
    settle(dialog);
    if (!click(choice))
        return false;
    // Only the dark row should turn Theme::isDark on; any other row must end with it off.
    const bool dark = row == QStringLiteral("深色");
    // Done when the dialog is gone or hidden and the applied brightness matches.
    if (!QTest::qWaitFor([&] { return (!dialog || !dialog->isVisible()) && Theme::isDark() == dark; }, kWaitMs)) {
        m_error = QStringLiteral("choosing \"%1\" did not apply it").arg(row);
        return false;
    }
    // The cross-fade from the old look ends.
    if (!QTest::qWaitFor([this] { return !window()->findChild<QWidget *>(QStringLiteral("_themeFade")); }, kWaitMs)) {
        m_error = QStringLiteral("the theme's cross-fade never ended");
        return false;
    }
    settle(window());
    return true;
}

QStringList TestX11Walk::unreadableTexts(const QString &theme)
{
    // Collects every fault across all tabs instead of stopping at the first, so one run lists them
    // all.
    QStringList faults;
    for (int index = 0; index < kTabNames.size(); ++index) {
        if (!openTab(index)) {
            faults << m_error;
            // A tab that fails to open is reported, and the remaining tabs are still checked.
            continue;
        }
        QWidget *tab = shell()->tab(index);
        // Above the floating navigation bar, which texts scroll beneath.
        QRect area = X11Screen::shownArea(tab);
        const QRect nav = X11Screen::shownArea(shell()->navBar());
        // When the bar is on the screen, the area's bottom moves to one pixel above the bar's top;
        // an empty bar area leaves the tab's area whole.
        if (!nav.isEmpty())
            area.setBottom(std::min(area.bottom(), nav.top() - 1));
        // The whole tab, a screenful at a time.
        auto *scroll = tab->findChild<QScrollArea *>();
        // A tab without a scroll area is checked as a single screenful.
        QScrollBar *bar = scroll ? scroll->verticalScrollBar() : nullptr;
        // Keyed by widget description plus text, so the same faulty text seen on several
        // screenfuls is reported once.
        QSet<QString> seen;
        for (int page = 0;; ++page) {
            const QImage screen = X11Screen::grab(area);
            keepPicture(QStringLiteral("%1-%2-%3").arg(theme).arg(index).arg(page));
            // Handed to drawnTexts as the test of whether a widget sits inside a dimmed switch
            // row, found by walking up its parents.
            const auto dimmed = [](QWidget *w) {
                for (; w; w = w->parentWidget()) {
                    if (auto *row = dynamic_cast<_SwitchRow *>(w); row && row->isDimmed())
                        return true;
                }
                return false;
            };
            for (const X11Screen::DrawnText &t : X11Screen::drawnTexts(tab, screen, area, dimmed)) {
                const QString fault =
                    QStringLiteral("%1 theme, tab %2: %3").arg(theme, kTabNames.at(index), X11Screen::describe(t));
                // Only ratios under 4.5 count. For example, 3.9:1 is a fault and 4.5:1 passes.
                if (t.ratio < kLeastContrast && !seen.contains(t.what + t.text)) {
                    seen.insert(t.what + t.text);
                    faults << fault;
                }
            }
            // Stops at the bottom, when there is no scroll bar, or after page 10, so at most
            // eleven screenfuls are grabbed per tab.
            if (!bar || bar->value() >= bar->maximum() || page >= 10)
                break;
            // Moves down one page step, then waits for the scrolled content to settle before the
            // next grab.
            bar->setValue(bar->value() + bar->pageStep());
            settle(tab);
        }
        if (bar)
            bar->setValue(0);
    }
    return faults;
}

void TestX11Walk::themeSwitchBothWays()
{
    // Dark first, then back to light, so both directions of a live switch are checked.
    for (const QString &row : {QStringLiteral("深色"), QStringLiteral("浅色")}) {
        QVERIFY2(chooseTheme(row), qPrintable(m_error));
        const QString theme = row == QStringLiteral("深色") ? QStringLiteral("dark") : QStringLiteral("light");
        const QStringList faults = unreadableTexts(theme);
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("texts below %1:1 after a live switch:\n  ").arg(kLeastContrast) +
                            faults.join(QStringLiteral("\n  "))));
    }
}

void TestX11Walk::signOutAndQuit()
{
    // Neither sign-out nor quit may make the toolkit complain.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^QPainter::")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^QObject::connect")));
    QVERIFY2(openTab(3), qPrintable(m_error));
    ProfilePage *page = E2eClient::visible<ProfilePage>();
    QVERIFY(page && page->body());
    BusyButton *logout = page->body()->logoutButton();
    page->body()->scrollArea()->ensureWidgetVisible(logout);
    settle(page);
    QVERIFY2(click(logout), qPrintable(m_error));
    QPushButton *confirm = nullptr;
    const auto asked = [&] {
        for (QWidget *w : QApplication::allWidgets()) {
            // Finds a visible widget named logoutDialog and takes its child button named confirm.
            if (w->isVisible() && w->objectName() == QLatin1String("logoutDialog"))
                confirm = w->findChild<QPushButton *>(QStringLiteral("confirm"));
        }
        return confirm != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(asked(), kWaitMs);
    settle(window());
    // While the question is open nothing runs yet.
    QVERIFY(!logout->isBusy());
    QVERIFY2(click(confirm), qPrintable(m_error));
    // Confirming returns the client to the login page.
    QTRY_VERIFY_WITH_TIMEOUT(E2eClient::visible<LoginPage>() != nullptr, kWaitMs);
    settle(window());
    // Both steps are checked, and the fixture's error text is shown on failure.
    QVERIFY2(m_e2e.quit(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.close(), qPrintable(m_e2e.error()));
}

QTEST_MAIN(TestX11Walk)
#include "tst_x11_walk.moc"
