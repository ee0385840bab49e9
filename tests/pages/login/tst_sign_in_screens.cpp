#include <QtTest>

#include "pages/forgot_password/forgot_password_page.h"
#include "pages/login/auth_field.h"
#include "pages/login/login_page.h"
#include "pages/register/email_code_button.h"
#include "pages/register/register_page.h"
#include "pages/page_fixture.h"
#include "panel/panel_exception.h"
#include "platform/http/http_error.h"
#include "providers/auth_notifier.h"
#include "widgets/busy_button.h"

#include <QLineEdit>
#include <QToolButton>

// The three account screens as a user drives them: the form checks on the
// button only, what reaches the panel (trimmed or not, none or empty), the
// busy states, the code countdown and the failure texts.
class TestSignInScreens : public QObject {
    Q_OBJECT

    static void signInSucceeds(FakePanelAdapter &a)
    {
        a.onLogin = [](QString, QString) -> QCoro::Task<LoginResult> {
            co_await pause(50);
            co_return LoginResult{};
        };
        a.onUserInfo = []() -> QCoro::Task<UserInfo> { co_return UserInfo{}; };
        a.onSubscribeInfo = []() -> QCoro::Task<SubscribeInfo> { co_return SubscribeInfo{}; };
    }

    static std::exception_ptr rejected(const QByteArray &body, const QString &message)
    {
        HttpResponse r;
        r.statusCode = 200;
        r.body = body;
        return std::make_exception_ptr(HttpError(HttpErrorKind::BadResponse, HttpRequest(), message, r));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void signInChecksTheFormFirst_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << "" << "" << "请输入有效邮箱" << "密码不能少于6位";
        QTest::newRow("five characters") << "a@b" << "12345" << "" << "密码不能少于6位";
        QTest::newRow("no @") << "user" << "123456" << "请输入有效邮箱" << "";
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
        QVERIFY(f.adapter->calls.isEmpty());
        QVERIFY(!page->loginButton()->isBusy());
    }

    void signInTrimsOnlyTheEmailAndIsBusyMeanwhile()
    {
        PageFixture f;
        signInSucceeds(*f.adapter);
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        page->emailField()->setText(QStringLiteral("  demo@orvex.test \t"));
        page->passwordField()->setText(QStringLiteral(" pass word "));
        page->loginButton()->click();
        QVERIFY(page->loginButton()->isBusy());
        QVERIFY(!page->loginButton()->isEnabled());
        page->loginButton()->click(); // ignored while busy
        QTRY_VERIFY(!page->loginButton()->isBusy());
        QCOMPARE(f.adapter->calls.filter(QStringLiteral("login(")),
                 QStringList{QStringLiteral("login(demo@orvex.test, pass word )")});
        const auto state = f.container->read(authNotifierProvider);
        QVERIFY(state.hasValue() && state.value().loggedIn);
        QCOMPARE(f.snack(), QString());
    }

    void signInFailureShowsItsText_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("shown");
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
        f.adapter->onLogin = [which](QString, QString) -> QCoro::Task<LoginResult> {
            co_await pause(10);
            switch (which) {
            case 0: std::rethrow_exception(rejected(R"({"ret":-1,"msg":"邮箱或者密码错误"})", QStringLiteral("邮箱或者密码错误")));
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
        pw->setText(QStringLiteral("secret-1"));
        QCOMPARE(pw->edit()->echoMode(), QLineEdit::Password);
        pw->eyeButton()->click();
        QCOMPARE(pw->edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(pw->text(), QStringLiteral("secret-1"));
        pw->eyeButton()->click();
        QCOMPARE(pw->edit()->echoMode(), QLineEdit::Password);
    }

    void signInOpensTheOtherScreens()
    {
        PageFixture f;
        auto *page = new LoginPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("login"), page);
        page->registerButton()->click();
        QVERIFY(qobject_cast<RegisterPage *>(f.stack->top()));
        f.stack->pop();
        QTRY_COMPARE(f.stack->depth(), 1);
        page->forgotButton()->click();
        QVERIFY(qobject_cast<ForgotPasswordPage *>(f.stack->top()));
    }

    void codeButtonNeedsAnAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("empty") << "";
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
        button->setStepMs(100);
        email->setText(QStringLiteral(" new@orvex.test "));
        button->click();
        QVERIFY(button->sending());
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY(button->countdown() >= 58);
        QCOMPARE(button->text(), QStringLiteral("%1s").arg(button->countdown()));
        QCOMPARE(f.adapter->calls.last(),
                 QStringLiteral("sendEmailVerifyCode(new@orvex.test,%1)").arg(forget ? "forget" : "register"));
        QCOMPARE(f.snack(), forget ? QStringLiteral("重置验证码已发送") : QStringLiteral("验证码已发送，请查收邮件"));
        QTRY_COMPARE(button->text(), QStringLiteral("55s"));
        QVERIFY(!button->isEnabled());
        email->setText(QStringLiteral("other@orvex.test"));
        button->click();
        QCOMPARE(f.adapter->calls.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("获取验证码"), 10000);
        QVERIFY(button->isEnabled());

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
        page->emailField()->setText(QStringLiteral(" new@orvex.test "));
        page->passwordField()->setText(QStringLiteral(" pw-123 "));
        page->codeField()->setText(QStringLiteral("   "));
        page->registerButton()->click();
        QVERIFY(page->registerButton()->isBusy());
        QTRY_VERIFY(f.container->read(authNotifierProvider).hasValue()
                    && f.container->read(authNotifierProvider).value().loggedIn);
        QVERIFY(f.adapter->lastRegister);
        QCOMPARE(f.adapter->lastRegister->email, QStringLiteral("new@orvex.test"));
        QCOMPARE(f.adapter->lastRegister->password, QStringLiteral(" pw-123 "));
        QVERIFY(!f.adapter->lastRegister->emailCode);
        QVERIFY(!f.adapter->lastRegister->inviteCode);
        QVERIFY(f.adapter->calls.contains(QStringLiteral("login(new@orvex.test, pw-123 )")));
        // Stays busy until the router replaces the screens.
        QVERIFY(page->registerButton()->isBusy());
    }

    void registerThenSignInFails()
    {
        PageFixture f;
        f.adapter->onRegister = [](RegisterParams) -> QCoro::Task<void> { co_return; };
        f.adapter->onLogin = [](QString, QString) -> QCoro::Task<LoginResult> {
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
        auto *login = new QWidget;
        f.stack->setRoot(QStringLiteral("login"), login);
        auto *page = new ForgotPasswordPage(nullptr, f.container.get());
        f.stack->push(page);
        page->emailField()->setText(QStringLiteral(" demo@orvex.test "));
        page->codeField()->setText(QStringLiteral("123456"));
        page->passwordField()->setText(QStringLiteral("new pass"));
        page->resetButton()->click();
        QVERIFY(page->resetButton()->isBusy());
        page->resetButton()->click();
        QTRY_COMPARE(f.snack(), QStringLiteral("密码重置成功，请重新登录"));
        QCOMPARE(f.adapter->calls, QStringList{QStringLiteral("resetPassword(demo@orvex.test,123456,new pass)")});
        QTRY_COMPARE(f.stack->depth(), 1);
        QCOMPARE(f.stack->top(), login);
    }

    void resetRefusedStays()
    {
        PageFixture f;
        f.adapter->onResetPassword = [](QString, QString, QString) -> QCoro::Task<void> {
            co_await pause(10);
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
        QCOMPARE(f.stack->top(), page);
        QCOMPARE(page->codeField()->text(), QStringLiteral("000000"));
    }

    // A screen closed while its request runs is left alone when it ends.
    void closedWhileRunning()
    {
        PageFixture f;
        f.adapter->onSendCode = [](QString, bool) -> QCoro::Task<void> { co_await pause(500); };
        f.stack->setRoot(QStringLiteral("login"), new QWidget);
        auto *page = new RegisterPage(nullptr, f.container.get());
        f.stack->push(page);
        QPointer<RegisterPage> guard(page);
        page->emailField()->setText(QStringLiteral("a@b.c"));
        page->codeButton()->click();
        f.stack->pop();
        QTRY_VERIFY(!guard);
        QTest::qWait(600);
        QCOMPARE(f.snack(), QString());
    }
};

QTEST_MAIN(TestSignInScreens)
#include "tst_sign_in_screens.moc"
