// The sign-in, registration and password reset pages.

#include "pages/forgot_password/forgot_password_page.h"
#include "pages/login/login_page.h"
#include "pages/page_fixture.h"
#include "pages/register/register_page.h"
#include "screenshot_set.h"

// The login page is the stack's root; the register page is pushed over it, then popped before the
// forgot-password page is pushed, so each of the three shots shows one page above the sign-in
// root.
static ScreenshotSet accountShots(QStringLiteral("account"), [](const QString &out) {
    PageFixture f;
    f.window.setWindowTitle(QStringLiteral("Velmora"));
    f.stack->setRoot(QStringLiteral("login"), new LoginPage(nullptr, f.container.get()));
    saveShot(f.window, out, QStringLiteral("sign_in"));
    f.stack->push(new RegisterPage(nullptr, f.container.get()));
    saveShot(f.window, out, QStringLiteral("register"));
    f.stack->pop();
    f.stack->push(new ForgotPasswordPage(nullptr, f.container.get()));
    saveShot(f.window, out, QStringLiteral("forgot_password"));
});
