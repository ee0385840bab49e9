// Text from outside (panel messages and notices, plan, node and route names,
// tickets, core errors) fed through each screen's text paths: it shows as
// written, never as rich text, and names lose the controls that would let
// one name pass for another.

#include <QtTest>

#include "pages/checkout/checkout_page.h"
#include "pages/home/home_fixture.h"
#include "pages/home/home_page.h"
#include "pages/home/notice_panel.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/plan/plan_page.h"
#include "pages/profile/profile_page.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/server_picker_sheet.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_list_page.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"
#include "widgets/clamped_label.h"
#include "widgets/error_banner.h"
#include "widgets/notice_dialog.h"

#include <QLabel>

namespace {

// Bold and image tags: a label that drew this as rich text would show a bold x and load an image
// instead of the literal tags, so every row whose text holds '<' relies on this string.
const QString kMarkup = QStringLiteral("<b>x</b><img src=\"q.png\">");
// A name with an override, an isolate and NUL in it, and how it must read.
const QString kName = QStringLiteral("HK\u202E01\u2066 ") + QChar(0) + kMarkup;
// kName with U+202E, U+2066 and the NUL removed; the space and the markup stay, so this is what a
// name label must hold once it is cleaned.
const QString kCleanName = QStringLiteral("HK01 ") + kMarkup;

// Scans the UTF-16 units and stops at the first NUL, embedding or override (U+202A to U+202E) or
// isolate (U+2066 to U+2069); kName trips all three checks, and kCleanName trips none.
bool hasHiddenControl(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

// What the window shows now: each label's text with whether it is drawn as
// plain text (the painted labels always are).
struct Shown {
    QString text;
    bool plain;
    QString where;
};

// Each QLabel under the window, with a path of class#objectName segments from the label up to the
// window, which is left out; plain is true only for Qt::PlainText, so a label left on Qt::AutoText
// counts as not plain.
QList<Shown> shownTexts(QWidget *window)
{
    QList<Shown> out;
    for (QLabel *l : window->findChildren<QLabel *>()) {
        QString where;
        for (QWidget *w = l; w && w != window; w = w->parentWidget())
            where += QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName() +
                     QLatin1Char('/');
        out << Shown{l->text(), l->textFormat() == Qt::PlainText, where};
    }
    // (ClampedLabel has no meta-object of its own: found by its C++ type.)
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // dynamic_cast is tried on every widget, and a ClampedLabel is always reported as plain
        // because it paints its text itself.
        if (auto *l = dynamic_cast<ClampedLabel *>(w))
            out << Shown{l->text(), true, QStringLiteral("ClampedLabel")};
    }
    return out;
}

// The feature string in content is kMarkup with its quotes escaped for JSON, so once parsed it
// equals kMarkup, which the plan detail row expects; 1073741824 is 2^30, so transferEnable is 100
// GiB, and the monthly price is 1500.
Plan markupPlan()
{
    Plan p;
    p.id = 7;
    p.name = kName;
    p.content = QStringLiteral("[{\"feature\":\"%1\",\"support\":true}]")
                    .arg(QStringLiteral("<b>x</b><img src=\\\"q.png\\\">"));
    p.transferEnable = 100LL * 1073741824;
    p.setPrice(SubscriptionPeriod::monthly, 1500);
    return p;
}

// The signed-in demo user gets a markup e-mail, which the profile row looks for, and kName as plan
// name, which the home plan row looks for.
AuthState markupUser()
{
    AuthState a = demoSignedIn();
    a.user->email = QStringLiteral("<b>x</b><img src=\"q.png\">@orvex.test");
    a.user->planName = kName;
    return a;
}

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row's screen key picks one branch in showsLiterally; the route and plan card rows
    // expect only "HK01", which appears only if the override between "HK" and "01" was removed.
    void showsLiterally_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("expected"); // a text some label must hold
        QTest::addColumn<bool>("isName");      // hidden controls must be gone too
        QTest::newRow("home: node bar") << "node bar" << kCleanName << true;
        QTest::newRow("home: subscription plan") << "home plan" << kCleanName << true;
        QTest::newRow("connection error banner") << "error banner" << kMarkup << false;
        QTest::newRow("announcement") << "announcement" << kMarkup << false;
        QTest::newRow("channel notice detail") << "notice detail" << kMarkup << false;
        QTest::newRow("channel notice tiles") << "notice panel" << kMarkup << false;
        QTest::newRow("rules: route name") << "app routes" << QStringLiteral("HK01") << true;
        QTest::newRow("rules: node picker") << "server picker" << kCleanName << true;
        QTest::newRow("store: plan card") << "plan page" << QStringLiteral("HK01") << true;
        QTest::newRow("plan detail: features") << "plan detail" << kMarkup << false;
        QTest::newRow("checkout: plan name") << "checkout" << kCleanName << true;
        QTest::newRow("tickets: title") << "ticket list" << kMarkup << false;
        QTest::newRow("ticket: messages") << "ticket detail" << kMarkup << false;
        QTest::newRow("profile: e-mail") << "profile" << kMarkup << false;
    }
    // One setup carries every piece of outside text at once, and the row then opens one screen
    // over it, so whatever else that screen draws is checked too.
    void showsLiterally()
    {
        QFETCH(QString, screen);
        QFETCH(QString, expected);
        QFETCH(bool, isName);
        HomeSetup s;
        s.auth = markupUser();
        // Server 1 carries kName for the node bar and the picker; server 2's name is harmless, so
        // it cannot make a name row fail.
        s.servers = QList<Server>{server(1, kName), server(2, QStringLiteral("JP 02"))};
        s.extra << overrideWith(plansProvider, QList<Plan>{markupPlan()});
        TgNotice tg;
        tg.id = 9;
        // A hashtag line and then kMarkup on each of two lines, dated a minute ago, feeds both the
        // notice detail and the notice panel tiles.
        tg.content = QStringLiteral("#公告 ") + kMarkup + QStringLiteral("\n") + kMarkup;
        tg.hashtags = {QStringLiteral("公告")};
        tg.date = QDateTime::currentDateTime().addSecs(-60);
        s.notices = QList<TgNotice>{tg};
        PageFixture f(s.overrides());
        Container &c = *f.container;
        Ticket ticket;
        ticket.id = 3;
        ticket.title = kMarkup;
        ticket.status = 1;
        ticket.createdAt = QDateTime::currentSecsSinceEpoch();
        ticket.messages = {TicketMessage{true, kMarkup, QDateTime::currentSecsSinceEpoch()}};
        // The adapter hooks are set after the fixture is built but before any ticket page exists,
        // so both ticket screens load this one ticket.
        f.adapter->onTickets = [ticket]() -> QCoro::Task<QList<Ticket>> { co_return QList<Ticket>{ticket}; };
        f.adapter->onTicketDetail = [ticket](std::int64_t) -> QCoro::Task<Ticket> { co_return ticket; };

        if (screen == "node bar" || screen == "home plan") {
            // Selecting server 1 makes the node bar show kName.
            c.set(selectedServerProvider, std::optional<Server>(server(1, kName)));
            f.stack->setRoot(QStringLiteral("home"), new HomePage(nullptr, &c));
        } else if (screen == "error banner") {
            auto *banner = new _ErrorBanner(&f.window);
            banner->setContent(QStringLiteral("连接失败：") + kMarkup, {kMarkup});
            banner->show();
            // Clicking the details button shows the detail text, which is kMarkup.
            banner->detailsButton()->click();
        } else if (screen == "announcement") {
            Notice n;
            n.title = kMarkup;
            n.content = QStringLiteral("<p>正文</p>");
            showNoticeDialog(&f.window, n, {});
        } else if (screen == "notice detail") {
            showNoticeDetail(&f.window, tg);
        } else if (screen == "notice panel") {
            showNoticePanel(&f.window, &c);
        } else if (screen == "app routes") {
            AppRoute route;
            route.id = QStringLiteral("r1");
            route.name = kName;
            route.iconLetter = QStringLiteral("H");
            // runTask waits for the add to finish, so the route already exists when RulesPage is
            // built.
            runTask(c.notifier(appRoutesProvider)->add(route));
            f.stack->setRoot(QStringLiteral("rules"), new RulesPage(nullptr, &c));
        } else if (screen == "server picker") {
            BottomSheet::open(&f.window, new _ServerPickerSheet(&c, std::nullopt, false));
        } else if (screen == "plan page") {
            f.stack->setRoot(QStringLiteral("plans"), new PlanPage(nullptr, &c));
        } else if (screen == "plan detail") {
            f.stack->setRoot(QStringLiteral("plan"), new _PlanDetailPage(markupPlan(), &c));
        } else if (screen == "checkout") {
            f.stack->setRoot(QStringLiteral("checkout"),
                             new CheckoutPage(markupPlan(), SubscriptionPeriod::monthly, &c));
        } else if (screen == "ticket list") {
            f.stack->setRoot(QStringLiteral("tickets"), new TicketListPage(nullptr, &c));
        } else if (screen == "ticket detail") {
            f.stack->setRoot(QStringLiteral("ticket"), new TicketDetailPage(ticket, nullptr, &c));
        } else if (screen == "profile") {
            f.stack->setRoot(QStringLiteral("profile"), new ProfilePage(nullptr, &c));
        }

        // The path ran: some label holds the text.
        const auto holds = [&] {
            for (const Shown &t : shownTexts(&f.window)) {
                if (t.text.contains(expected))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY2(holds(), qPrintable(screen));
        // Once the text is shown, every label in the window is checked, not only the one holding
        // it; the name failure prints the UTF-8 in hex so the hidden controls show in the log.
        for (const Shown &t : shownTexts(&f.window)) {
            if (t.text.contains(QLatin1Char('<')))
                QVERIFY2(t.plain, qPrintable(t.where + QStringLiteral(": ") + t.text));
            if (isName)
                QVERIFY2(!hasHiddenControl(t.text),
                         qPrintable(t.where + QStringLiteral(": ") + QString::fromLatin1(t.text.toUtf8().toHex())));
        }
    }
};

// Runs the test class under a QApplication.
QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
