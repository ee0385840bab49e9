/*
 * Drives the sign-in, registration and password reset screens as a user would, against a
 * PageFixture whose fake panel adapter the tests program through its on... hooks before any click.
 * Each test builds a screen on the fixture's navigation stack, types into its AuthFields and
 * clicks its BusyButton or code button. It then reads back what happened: the adapter's calls log
 * and lastRegister record, the fixture's snack text, kind and duration, the stack depth and top,
 * and the auth notifier's state in the container. open builds any of the three screens into a
 * Screen record, while textsInOrder and iconImage turn what is drawn into values that can be
 * compared.
 */
#include <QtTest>

#include "pages/customer_service/customer_service_page.h"
#include "pages/forgot_password/forgot_password_page.h"
#include "pages/login/login_page.h"
#include "pages/page_fixture.h"
#include "pages/register/register_page.h"
#include "pages/shared/auth_field.h"
#include "pages/shared/crisp_fab.h"
#include "pages/shared/email_code_button.h"
#include "platform/async/one_shot.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_error.h"
#include "providers/auth_notifier.h"
#include "support/drain_events.h"
#include "widgets/app_bar.h"
#include "widgets/busy_button.h"
#include "widgets/line_icon.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

// The three account screens as a user drives them: the form checks on the
// button only, what reaches the panel (trimmed or not, none or empty), the
// busy states, the code countdown and the failure texts.
class TestSignInScreens : public QObject {
    Q_OBJECT

    static void signInSucceeds(FakePanelAdapter &a)
    {
        // The 50 ms pause keeps the login request open long enough for a test to see the button
        // busy and to click it a second time.
        a.onLogin = [](QString, QString) -> QCoro::Task<LoginResult> {
            co_await pause(50);
            co_return LoginResult{};
        };
        // User and subscription info answer at once with default values, so the login pause is the
        // only wait in this chain.
        a.onUserInfo = []() -> QCoro::Task<UserInfo> { co_return UserInfo{}; };
        a.onSubscribeInfo = []() -> QCoro::Task<SubscribeInfo> { co_return SubscribeInfo{}; };
    }

    // Builds a panel refusal in HTTP form: a BadResponse error despite status 200, carrying the
    // raw JSON body and a message. The sign-in failure rows show which text wins: a body with msg
    // shows that msg, and a body without it shows the message behind a network error prefix.
    static std::exception_ptr rejected(const QByteArray &body, const QString &message)
    {
        HttpResponse r;
        r.statusCode = 200;
        r.body = body;
        return std::make_exception_ptr(HttpError(HttpErrorKind::BadResponse, HttpRequest(), message, r));
    }

    // The widgets a test touches on any of the three screens; code and codeButton stay null on
    // sign-in, so tests check code before using it.
    struct Screen {
        QWidget *page = nullptr;
        BusyButton *action = nullptr; // 登录, 注册 or 重置密码
        AuthField *email = nullptr;
        AuthField *code = nullptr; // none on the sign-in screen
        AuthField *password = nullptr;
        EmailCodeButton *codeButton = nullptr;
    };

    // One of the three screens, shown on the fixture's stack.
    static Screen open(PageFixture &f, const QString &which)
    {
        Screen s;
        // Any name other than sign-in or registration opens the password reset screen; the name is
        // also the key the page is rooted under on the stack.
        if (which == "sign-in") {
            auto *p = new LoginPage(nullptr, f.container.get());
            s = {p, p->loginButton(), p->emailField(), nullptr, p->passwordField(), nullptr};
        } else if (which == "registration") {
            auto *p = new RegisterPage(nullptr, f.container.get());
            s = {p, p->registerButton(), p->emailField(), p->codeField(), p->passwordField(), p->codeButton()};
        } else {
            auto *p = new ForgotPasswordPage(nullptr, f.container.get());
            s = {p, p->resetButton(), p->emailField(), p->codeField(), p->passwordField(), p->codeButton()};
        }
        f.stack->setRoot(which, s.page);
        return s;
    }

    static void addScreenColumn() { QTest::addColumn<QString>("which"); }

    // Every text the screen shows (labels, button labels, field hints) in
    // reading order: top to bottom, and left to right within one row.
    static QStringList textsInOrder(QWidget *page)
    {
        struct Item {
            QRect r;
            QString text;
        };
        QList<Item> items;
        // findChildren is recursive, so nested labels and buttons count too; isVisibleTo judges
        // visibility relative to the page, so hidden children are skipped even inside visible
        // containers.
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(page))
                continue;
            QString t;
            // Labels give their text, buttons their label and line edits their placeholder hint;
            // widgets without text, like plain containers, drop out.
            if (auto *l = qobject_cast<QLabel *>(w))
                t = l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                t = b->text();
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                t = e->placeholderText();
            if (!t.isEmpty())
                items.append({QRect(w->mapTo(page, QPoint(0, 0)), w->size()), t});
        }
        // Positions are page coordinates of each widget's top left; sorting by vertical centre
        // first gives the order rows are cut from.
        std::sort(items.begin(), items.end(),
                  [](const Item &a, const Item &b) { return a.r.center().y() < b.r.center().y(); });
        QStringList out;
        // A row is every following item whose centre lies at most 12 px below the row's first
        // item, not the previous one: centres at 100, 108 and 115 make a row of 100 and 108, and
        // 115 starts the next. Each row is then sorted left to right, so a field and the button
        // beside it read in visual order.
        for (qsizetype i = 0; i < items.size();) {
            qsizetype j = i + 1;
            while (j < items.size() && items[j].r.center().y() - items[i].r.center().y() <= 12)
                ++j;
            std::sort(items.begin() + i, items.begin() + j,
                      [](const Item &a, const Item &b) { return a.r.x() < b.r.x(); });
            for (qsizetype k = i; k < j; ++k)
                out << items[k].text;
            i = j;
        }
        return out;
    }

    static QImage iconImage(const QIcon &icon)
    {
        // Rendering at 20 by 20 with device pixel ratio 1.0 and converting to ARGB32 makes an icon
        // comparable pixel for pixel with a LineIcon pixmap drawn at 20.
        return icon.pixmap(QSize(20, 20), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    }

private Q_SLOTS:
    // Test mode keeps QStandardPaths away from real user locations while pages and providers run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // What each screen shows and in which order; the column at most 480 wide
    // in the middle, its buttons full width; the logo (or the reset screen's
    // tile) at its size; the chat button on top in the lower right corner.
    void screenContent_data()
    {
        addScreenColumn();
        // The texts are compared as one whole list in textsInOrder's order, so any added, removed
        // or moved text fails the row.
        QTest::addColumn<QStringList>("texts");
        // badge is the object name of the picture label and badgeSize its expected square side in
        // pixels.
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("badgeSize");
        QTest::newRow("sign-in") << "sign-in"
                                 << QStringList{"Velmora",
                                                "Secure · Fast · Reliable",
                                                "邮箱地址",
                                                "密码",
                                                "忘记密码？",
                                                "登录",
                                                "还没有账号？",
                                                "注册新账号",
                                                "AES-256",
                                                "低延迟",
                                                "多节点",
                                                "全平台",
                                                "登录即表示同意 服务条款 和 隐私政策"}
                                 << "brandLogo" << 84;
        QTest::newRow("registration") << "registration"
                                      << QStringList{"←",          "注册账号",       "创建 Velmora 账号，开始安全上网",
                                                     "邮箱地址",   "邮箱验证码",     "获取验证码",
                                                     "密码",       "邀请码（可选）", "注册",
                                                     "已有账号？", "返回登录"}
                                      << "brandLogo" << 70;
        QTest::newRow("password reset") << "password reset"
                                        << QStringList{"←",       "重置密码", "通过邮箱验证码安全重置密码",
                                                       "邮箱",    "验证码",   "获取验证码",
                                                       "新密码",  "重置密码", "想起密码了？",
                                                       "返回登录"}
                                        << "brandTile" << 70;
    }
    void screenContent()
    {
        QFETCH(QString, which);
        QFETCH(QStringList, texts);
        QFETCH(QString, badge);
        QFETCH(int, badgeSize);
        PageFixture f;
        Screen s = open(f, which);
        // The window must be exposed and the layout run, seen as the action button getting a
        // width, before sizes and positions mean anything.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTRY_VERIFY(s.action->width() > 0);
        QCOMPARE(textsInOrder(s.page), texts);

        // The action button's parent is taken as the form column; its centre must lie within 10 px
        // of the page's horizontal centre.
        QWidget *column = s.action->parentWidget();
        QCOMPARE(column->width(), 480);
        const int middle = column->mapTo(s.page, QPoint(column->width() / 2, 0)).x();
        QVERIFY2(qAbs(middle - s.page->width() / 2) <= 10, qPrintable(QString::number(middle)));
        // The action button spans the whole column, and on sign-in the register button does too.
        QCOMPARE(s.action->width(), column->width());
        if (auto *login = qobject_cast<LoginPage *>(s.page))
            QCOMPARE(login->registerButton()->width(), column->width());

        auto *picture = s.page->findChild<QLabel *>(badge);
        QVERIFY(picture);
        QCOMPARE(picture->size(), QSize(badgeSize, badgeSize));
        QVERIFY(!picture->pixmap().isNull());
        if (badge == "brandTile") // no logo on the reset screen
            QVERIFY(!s.page->findChild<QLabel *>(QStringLiteral("brandLogo")));

        // Every button, links and the code button included, starts enabled; the button's text
        // names the one that fails.
        for (QAbstractButton *b : s.page->findChildren<QAbstractButton *>())
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));

        auto *fab = s.page->findChild<CrispFab *>();
        QVERIFY(fab);
        QCOMPARE(fab->toolTip(), QStringLiteral("在线客服"));
        QVERIFY(!fab->icon().isNull());
        // The chat button must end within 32 px of the page's right and bottom edges.
        QVERIFY(s.page->width() - fab->geometry().right() <= 32);
        QVERIFY(s.page->height() - fab->geometry().bottom() <= 32);
        QCOMPARE(s.page->childAt(fab->geometry().center()), fab); // floats over the form

        // It opens the chat over the screen, with no account to hand over.
        QTest::mouseClick(fab, Qt::LeftButton);
        _WindowsCustomerServicePage *chat = nullptr;
        // QTRY_VERIFY repeats the assignment until the stack's top is the chat page, since the
        // push need not be immediate.
        QTRY_VERIFY((chat = qobject_cast<_WindowsCustomerServicePage *>(f.stack->top())));
        QVERIFY(chat->account().email.isEmpty());
        // value(0) yields a default pair when sessionData is empty, so an empty list fails this
        // compare instead of reading out of range.
        QCOMPARE(chat->account().sessionData.value(0).second, QStringLiteral("未登录"));
        QCOMPARE(chat->appBar()->title(), QStringLiteral("在线客服"));
    }

    // While its request runs the screen's button is disabled and shows a
    // small white ring in place of its text.
    void actionButtonShowsAWhiteRing_data()
    {
        addScreenColumn();
        QTest::newRow("sign-in") << "sign-in";
        QTest::newRow("registration") << "registration";
        QTest::newRow("password reset") << "password reset";
    }
    void actionButtonShowsAWhiteRing()
    {
        QFETCH(QString, which);
        PageFixture f;
        // Each request waits 300 ms and then fails with a panel refusal, long enough to grab the
        // busy button; all three screens' hooks share it.
        auto refuse = []() -> QCoro::Task<void> {
            co_await pause(300);
            throw PanelException(QStringLiteral("拒绝"));
        };
        f.adapter->onLogin = [refuse](QString, QString) -> QCoro::Task<LoginResult> {
            co_await refuse();
            co_return LoginResult{};
        };
        f.adapter->onRegister = [refuse](RegisterParams) -> QCoro::Task<void> { co_await refuse(); };
        f.adapter->onResetPassword = [refuse](QString, QString, QString) -> QCoro::Task<void> { co_await refuse(); };
        Screen s = open(f, which);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The inputs pass every form check (an @, six characters, a non-empty code) so the click
        // reaches the adapter.
        s.email->setText(QStringLiteral("demo@orvex.test"));
        s.password->setText(QStringLiteral("123456"));
        if (s.code)
            s.code->setText(QStringLiteral("2468"));
        // The click makes the button busy and disabled at once, before the request's pause ends.
        s.action->click();
        QVERIFY(s.action->isBusy());
        QVERIFY(!s.action->isEnabled());

        const QImage img = s.action->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Near-white means every channel above 235; one such pixel in the 21 by 21 square around
        // the button's centre counts as the ring.
        const auto whiteish = [](QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
        bool ring = false;
        const QPoint c = img.rect().center();
        for (int y = c.y() - 10; y <= c.y() + 10; ++y)
            for (int x = c.x() - 10; x <= c.x() + 10; ++x)
                ring = ring || whiteish(img.pixelColor(x, y));
        QVERIFY2(ring, "no white ring in the middle of the button");
        // ... on the button's fill, which is not white itself.
        QVERIFY(!whiteish(img.pixelColor(c.x(), 4)));
        // The points 4 px below the top edge and 8 px in from the left lie on the fill, away from
        // the ring.
        QVERIFY(!whiteish(img.pixelColor(8, c.y())));

        // After the refusal its text shows as the snack and the button leaves its busy state.
        QTRY_COMPARE(f.snack(), QStringLiteral("拒绝"));
        QVERIFY(!s.action->isBusy());
    }

    // The code button stands beside its field, as high as the field's box.
    void codeButtonBesideItsField_data()
    {
        addScreenColumn();
        QTest::newRow("registration") << "registration";
        QTest::newRow("password reset") << "password reset";
    }
    void codeButtonBesideItsField()
    {
        QFETCH(QString, which);
        PageFixture f;
        Screen s = open(f, which);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The field's box is the line edit's parent; both rects are mapped into page coordinates
        // so their tops and heights compare directly.
        QWidget *box = s.code->edit()->parentWidget();
        QTRY_VERIFY(box->height() > 0);
        const QRect boxRect(box->mapTo(s.page, QPoint(0, 0)), box->size());
        const QRect buttonRect(s.codeButton->mapTo(s.page, QPoint(0, 0)), s.codeButton->size());
        QCOMPARE(buttonRect.height(), boxRect.height());
        QCOMPARE(buttonRect.top(), boxRect.top());
        QVERIFY(buttonRect.left() > boxRect.right());
        // A shown validator text under the field does not stretch the button.
        s.action->click();
        // Only the reset screen marks an empty code; registration sends a blank code as none, as
        // registerSendsNoneForEmptyOptionals shows.
        if (which == "password reset")
            QCOMPARE(s.code->errorText(), QStringLiteral("请输入验证码"));
        QTRY_COMPARE(QRect(s.codeButton->mapTo(s.page, QPoint(0, 0)), s.codeButton->size()).height(), boxRect.height());
    }

    void signInChecksTheFormFirst_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "请输入有效邮箱"
                                    << "密码不能少于6位";
        // a@b passes the e-mail check since only an @ is needed, so only the password error shows.
        QTest::newRow("five characters") << "a@b"
                                         << "12345"
                                         << ""
                                         << "密码不能少于6位";
        QTest::newRow("no @") << "user"
                              << "123456"
                              << "请输入有效邮箱"
                              << "";
    }
    void signInChecksTheFormFirst()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        PageFixture f;
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        page->emailField()->setText(email);
        page->passwordField()->setText(password);
        QCOMPARE(page->emailField()->errorText(), QString()); // nothing while typing
        page->loginButton()->click();
        QCOMPARE(page->emailField()->errorText(), emailError);
        QCOMPARE(page->passwordField()->errorText(), passwordError);
        // No adapter call and no busy state: a failed check stops the click before any request.
        QVERIFY(f.adapter->calls.isEmpty());
        QVERIFY(!page->loginButton()->isBusy());
    }

    void signInTrimsOnlyTheEmailAndIsBusyMeanwhile()
    {
        PageFixture f;
        signInSucceeds(*f.adapter);
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        // The e-mail has blanks and a tab around it, the password blanks inside and at its end;
        // only the e-mail reaches the adapter trimmed.
        page->emailField()->setText(QStringLiteral("  demo@orvex.test \t"));
        page->passwordField()->setText(QStringLiteral(" pass word "));
        page->loginButton()->click();
        QVERIFY(page->loginButton()->isBusy());
        QVERIFY(!page->loginButton()->isEnabled());
        page->loginButton()->click(); // ignored while busy
        QTRY_VERIFY(!page->loginButton()->isBusy());
        // filter keeps only login calls and exactly one is expected, so the second click made no
        // request; the password keeps its blanks.
        QCOMPARE(f.adapter->calls.filter(QStringLiteral("login(")),
                 QStringList{QStringLiteral("login(demo@orvex.test, pass word )")});
        // On success the auth notifier in the container holds a logged-in value and no snack is
        // shown.
        const auto state = f.container->read(authNotifierProvider);
        QVERIFY(state.hasValue() && state.value().loggedIn);
        QCOMPARE(f.snack(), QString());
    }

    void signInFailureShowsItsText_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("shown");
        // Rows 0 and 1 are refusals built by rejected, with and without msg in the body; row 2 is
        // a panel exception whose text shows as is; rows 3 and 4 are transport failures mapped to
        // fixed texts.
        QTest::newRow("rejected with msg") << 0 << "邮箱或者密码错误";
        QTest::newRow("rejected without msg") << 1 << "网络错误：请先登录";
        QTest::newRow("panel refusal") << 2 << "登录失败：未收到 token";
        QTest::newRow("receive timeout") << 3 << "连接超时，请检查网络";
        QTest::newRow("refused") << 4 << "无法连接到服务器，请检查网络";
    }
    void signInFailureShowsItsText()
    {
        QFETCH(int, which);
        QFETCH(QString, shown);
        PageFixture f;
        // The hook captures which by value and throws after a 10 ms pause, so the failure arrives
        // later like a real request; default serves row 4.
        f.adapter->onLogin = [which](QString, QString) -> QCoro::Task<LoginResult> {
            co_await pause(10);
            switch (which) {
            case 0:
                std::rethrow_exception(
                    rejected(R"({"ret":-1,"msg":"邮箱或者密码错误"})", QStringLiteral("邮箱或者密码错误")));
            case 1: std::rethrow_exception(rejected(R"({"ret":-1})", QStringLiteral("请先登录")));
            case 2: throw PanelException(QStringLiteral("登录失败：未收到 token"));
            case 3: throw HttpError(HttpErrorKind::ReceiveTimeout, HttpRequest(), QStringLiteral("t"));
            default: throw HttpError(HttpErrorKind::ConnectionError, HttpRequest(), QStringLiteral("refused"));
            }
        };
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        page->emailField()->setText(QStringLiteral("demo@orvex.test"));
        page->passwordField()->setText(QStringLiteral("123456"));
        page->loginButton()->click();
        QTRY_COMPARE(f.snack(), shown);
        // Every failure is an error snack shown for 5000 ms, and the button comes back enabled.
        QCOMPARE(f.snackKind(), SnackKind::error);
        QCOMPARE(f.snackMs(), 5000);
        QTRY_VERIFY(page->loginButton()->isEnabled());
        QCOMPARE(page->emailField()->text(), QStringLiteral("demo@orvex.test")); // fields keep their text
    }

    void eyeTogglesOnlyVisibility()
    {
        PageFixture f;
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        AuthField *pw = page->passwordField();
        // Reference icons are drawn in the same colour and size as the eye button's, so image
        // equality tells which icon shows.
        const QColor ink = Theme::scheme().outline;
        const QImage openEye =
            LineIcon::pixmap(LineIconKind::eye, ink, 20).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage crossedEye =
            LineIcon::pixmap(LineIconKind::eyeOff, ink, 20).toImage().convertToFormat(QImage::Format_ARGB32);
        pw->setText(QStringLiteral("secret-1"));
        QCOMPARE(pw->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(iconImage(pw->eyeButton()->icon()), openEye); // hidden: the open eye shows it
        pw->eyeButton()->click();
        QCOMPARE(pw->edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(iconImage(pw->eyeButton()->icon()), crossedEye);
        // Only echo mode and icon change; the typed text stays.
        QCOMPARE(pw->text(), QStringLiteral("secret-1"));
        pw->eyeButton()->click();
        QCOMPARE(pw->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(iconImage(pw->eyeButton()->icon()), openEye);
    }

    void signInOpensTheOtherScreens()
    {
        PageFixture f;
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        page->registerButton()->click();
        QVERIFY(qobject_cast<RegisterPage *>(f.stack->top()));
        // The pop may finish later, so depth is awaited before the next button is clicked.
        f.stack->pop();
        QTRY_COMPARE(f.stack->depth(), 1);
        page->forgotButton()->click();
        QVERIFY(qobject_cast<ForgotPasswordPage *>(f.stack->top()));
    }

    // The back arrow and "返回登录" both return to the sign-in screen.
    void backToSignIn_data()
    {
        addScreenColumn();
        QTest::addColumn<QString>("button");
        QTest::newRow("registration, back arrow") << "registration"
                                                  << "←";
        QTest::newRow("registration, 返回登录") << "registration"
                                                << "返回登录";
        QTest::newRow("password reset, back arrow") << "password reset"
                                                    << "←";
        QTest::newRow("password reset, 返回登录") << "password reset"
                                                  << "返回登录";
    }
    void backToSignIn()
    {
        QFETCH(QString, which);
        QFETCH(QString, button);
        PageFixture f;
        auto *login = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), login);
        (which == "registration" ? login->registerButton() : login->forgotButton())->click();
        QWidget *form = f.stack->top();
        QVERIFY(form != login);
        // The form's push buttons are searched by label; if several match, the last one found is
        // clicked.
        QPushButton *target = nullptr;
        for (QPushButton *b : form->findChildren<QPushButton *>())
            if (b->text() == button)
                target = b;
        QVERIFY(target);
        target->click();
        // Depth 1 with the same sign-in page on top shows the form was popped, not a new sign-in
        // screen pushed.
        QTRY_COMPARE(f.stack->depth(), 1);
        QCOMPARE(f.stack->top(), login);
    }

    void codeButtonNeedsAnAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("empty") << "";
        // Blanks fail because the address is trimmed before isCodeAddress sees it, which leaves
        // empty text.
        QTest::newRow("blanks") << "   ";
        QTest::newRow("no @") << "demo.orvex.test";
    }
    void codeButtonNeedsAnAddress()
    {
        QFETCH(QString, email);
        PageFixture f;
        auto *page = new RegisterPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("register"), page);
        page->emailField()->setText(email);
        page->codeButton()->click();
        // The code button answers a bad address with its own snack and sends no request.
        QCOMPARE(f.snack(), QStringLiteral("请先输入有效邮箱"));
        QVERIFY(f.adapter->calls.isEmpty());
        QCOMPARE(page->emailField()->errorText(), QString()); // the form is not checked
    }

    // Sent -> 60s, counting down, disabled even if the address changes, then
    // enabled again; a refused request enables it at once.
    void codeButtonCountsDown_data()
    {
        QTest::addColumn<bool>("forget");
        QTest::newRow("registration") << false;
        QTest::newRow("password reset") << true;
    }
    void codeButtonCountsDown()
    {
        QFETCH(bool, forget);
        PageFixture f;
        bool refuse = false;
        // refuse is captured by reference so the test can switch the same hook from success to a
        // connection failure for the last click.
        f.adapter->onSendCode = [&refuse](QString, bool) -> QCoro::Task<void> {
            co_await pause(30);
            if (refuse)
                throw HttpError(HttpErrorKind::ConnectionError, HttpRequest(), QStringLiteral("refused"));
        };
        QWidget *page = nullptr;
        AuthField *email = nullptr;
        EmailCodeButton *button = nullptr;
        if (forget) {
            auto *p = new ForgotPasswordPage(nullptr, f.container.get());
            page = p, email = p->emailField(), button = p->codeButton();
        } else {
            auto *p = new RegisterPage(nullptr, f.container.get());
            page = p, email = p->emailField(), button = p->codeButton();
        }
        f.stack->setRoot(QStringLiteral("form"), page);
        // Each countdown step takes 100 ms, so the 60 steps last about 6 s, within the 10 s wait
        // below.
        button->setStepMs(100);
        email->setText(QStringLiteral(" new@orvex.test "));
        button->click();
        QVERIFY(button->sending());
        QVERIFY(!button->isEnabled());
        // The send takes 30 ms and the countdown then starts at 60; 58 or more allows for up to
        // two steps passing before the check.
        QTRY_VERIFY(button->countdown() >= 58);
        QCOMPARE(button->text(), QStringLiteral("%1s").arg(button->countdown()));
        // The address is sent trimmed, with forget or register as its purpose depending on the
        // screen.
        QCOMPARE(f.adapter->calls.last(),
                 QStringLiteral("sendEmailVerifyCode(new@orvex.test,%1)").arg(forget ? "forget" : "register"));
        QCOMPARE(f.snack(), forget ? QStringLiteral("重置验证码已发送") : QStringLiteral("验证码已发送，请查收邮件"));
        QTRY_COMPARE(button->text(), QStringLiteral("55s"));
        QVERIFY(!button->isEnabled());
        // A changed address and another click during the countdown make no second request: the
        // call log keeps one entry.
        email->setText(QStringLiteral("other@orvex.test"));
        button->click();
        QCOMPARE(f.adapter->calls.size(), 1);
        // An explicit 10 s timeout, since the default QTRY wait of 5 s is shorter than the
        // remaining countdown.
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("获取验证码"), 10000);
        QVERIFY(button->isEnabled());

        // A refused send starts no countdown: sending clears, countdown stays 0 and the button is
        // enabled at once.
        refuse = true;
        button->click();
        QTRY_VERIFY(!button->sending());
        QCOMPARE(button->countdown(), 0);
        QVERIFY(button->isEnabled());
        QTRY_COMPARE(f.snack(), QStringLiteral("无法连接到服务器"));
    }

    void registerSendsNoneForEmptyOptionals()
    {
        PageFixture f;
        signInSucceeds(*f.adapter);
        f.adapter->onRegister = [](RegisterParams) -> QCoro::Task<void> { co_await pause(10); };
        auto *page = new RegisterPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("register"), page);
        // The e-mail and password are padded with blanks, the code is only blanks and the invite
        // field stays empty.
        page->emailField()->setText(QStringLiteral(" new@orvex.test "));
        page->passwordField()->setText(QStringLiteral(" pw-123 "));
        page->codeField()->setText(QStringLiteral("   "));
        page->registerButton()->click();
        QVERIFY(page->registerButton()->isBusy());
        QTRY_VERIFY(f.container->read(authNotifierProvider).hasValue() &&
                    f.container->read(authNotifierProvider).value().loggedIn);
        QVERIFY(f.adapter->lastRegister);
        QCOMPARE(f.adapter->lastRegister->email, QStringLiteral("new@orvex.test"));
        QCOMPARE(f.adapter->lastRegister->password, QStringLiteral(" pw-123 "));
        // A blank code and an empty invite are sent as absent optionals, not as empty strings; the
        // e-mail is trimmed, the password kept as typed.
        QVERIFY(!f.adapter->lastRegister->emailCode);
        QVERIFY(!f.adapter->lastRegister->inviteCode);
        // After registering, the screen signs in with the same trimmed e-mail and the untrimmed
        // password.
        QVERIFY(f.adapter->calls.contains(QStringLiteral("login(new@orvex.test, pw-123 )")));
        // Stays busy until the router replaces the screens.
        QVERIFY(page->registerButton()->isBusy());
    }

    void registerThenSignInFails()
    {
        PageFixture f;
        f.adapter->onRegister = [](RegisterParams) -> QCoro::Task<void> { co_return; };
        f.adapter->onLogin = [](QString, QString) -> QCoro::Task<LoginResult> {
            // The throw comes before any suspension; the co_return below makes the lambda a
            // coroutine, so the error is delivered through the task and not thrown by the call
            // itself.
            throw HttpError(HttpErrorKind::ConnectionTimeout, HttpRequest(), QStringLiteral("timed out"));
            co_return LoginResult{};
        };
        auto *page = new RegisterPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("register"), page);
        page->emailField()->setText(QStringLiteral("new@orvex.test"));
        page->passwordField()->setText(QStringLiteral("pw-123456"));
        page->codeField()->setText(QStringLiteral(" 2468 "));
        page->inviteField()->setText(QStringLiteral(" INV "));
        page->registerButton()->click();
        // Only a failed connect has its own text on this screen.
        QTRY_COMPARE(f.snack(), QStringLiteral("网络错误：timed out"));
        QCOMPARE(f.snackKind(), SnackKind::error);
        QVERIFY(!page->registerButton()->isBusy());
        // The code and invite code are sent trimmed: " 2468 " and " INV " arrive as 2468 and INV.
        QCOMPARE(*f.adapter->lastRegister->emailCode, QStringLiteral("2468"));
        QCOMPARE(*f.adapter->lastRegister->inviteCode, QStringLiteral("INV"));
        QCOMPARE(f.stack->top(), page);
    }

    void resetChecksTheCodeField()
    {
        PageFixture f;
        auto *page = new ForgotPasswordPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("forgot"), page);
        page->emailField()->setText(QStringLiteral("demo@orvex.test"));
        page->passwordField()->setText(QStringLiteral("12345"));
        page->resetButton()->click();
        // Both errors show together, an empty code and a five-character password, and no request
        // goes out.
        QCOMPARE(page->codeField()->errorText(), QStringLiteral("请输入验证码"));
        QCOMPARE(page->passwordField()->errorText(), QStringLiteral("密码不能少于6位"));
        QVERIFY(f.adapter->calls.isEmpty());
    }

    // The reset carries the code and the new password, and the screen says the
    // password was reset only when the panel accepted them.
    void resetSendsCodeAndPassword()
    {
        PageFixture f;
        f.adapter->onResetPassword = [](QString, QString, QString) -> QCoro::Task<void> { co_await pause(30); };
        // A plain widget serves as the sign-in root so the test can see the reset screen pop back
        // to it.
        auto *login = new QWidget;
        f.stack->setRoot(QStringLiteral("login"), login);
        auto *page = new ForgotPasswordPage(nullptr, f.container.get());
        f.stack->push(page);
        page->emailField()->setText(QStringLiteral(" demo@orvex.test "));
        page->codeField()->setText(QStringLiteral("123456"));
        page->passwordField()->setText(QStringLiteral("new pass"));
        page->resetButton()->click();
        QVERIFY(page->resetButton()->isBusy());
        // A second click while busy is ignored; the exact call list below proves only one reset
        // was sent.
        page->resetButton()->click();
        QTRY_COMPARE(f.snack(), QStringLiteral("密码重置成功，请重新登录"));
        // The e-mail is trimmed; the code and the password, inner blank included, are sent as
        // typed.
        QCOMPARE(f.adapter->calls, QStringList{QStringLiteral("resetPassword(demo@orvex.test,123456,new pass)")});
        QTRY_COMPARE(f.stack->depth(), 1);
        QCOMPARE(f.stack->top(), login);
    }

    void resetRefusedStays()
    {
        PageFixture f;
        f.adapter->onResetPassword = [](QString, QString, QString) -> QCoro::Task<void> {
            co_await pause(10);
            // The refusal's text is shown unchanged as an error snack.
            throw PanelException(QStringLiteral("验证码错误"));
        };
        f.stack->setRoot(QStringLiteral("login"), new QWidget);
        auto *page = new ForgotPasswordPage(nullptr, f.container.get());
        f.stack->push(page);
        page->emailField()->setText(QStringLiteral("demo@orvex.test"));
        page->codeField()->setText(QStringLiteral("000000"));
        page->passwordField()->setText(QStringLiteral("new-pass"));
        page->resetButton()->click();
        QTRY_COMPARE(f.snack(), QStringLiteral("验证码错误"));
        QCOMPARE(f.snackKind(), SnackKind::error);
        QVERIFY(!page->resetButton()->isBusy());
        // The screen stays on top and keeps the typed code, so the user can correct it.
        QCOMPARE(f.stack->top(), page);
        QCOMPARE(page->codeField()->text(), QStringLiteral("000000"));
    }

    // A screen closed while its request runs is left alone when it ends.
    void closedWhileRunning()
    {
        PageFixture f;
        OneShot<bool> answer;
        // The send hook waits on answer, so the request stays open until the test delivers it.
        f.adapter->onSendCode = [answer](QString, bool) -> QCoro::Task<void> { co_await answer; };
        f.stack->setRoot(QStringLiteral("login"), new QWidget);
        auto *page = new RegisterPage(nullptr, f.container.get());
        f.stack->push(page);
        // QPointer turns null once the page is destroyed, which the wait below relies on after the
        // pop.
        QPointer<RegisterPage> guard(page);
        page->emailField()->setText(QStringLiteral("a@b.c"));
        page->codeButton()->click();
        f.stack->pop();
        QTRY_VERIFY(!guard);
        // Resolving the send after the page is gone and draining events lets any late continuation
        // run; the empty snack shows it did nothing visible.
        answer.deliver(true);
        drainEvents();
        QCOMPARE(f.snack(), QString());
    }
};

// QTEST_MAIN creates a QApplication, which the widget screens need.
QTEST_MAIN(TestSignInScreens)
#include "tst_sign_in_screens.moc"
