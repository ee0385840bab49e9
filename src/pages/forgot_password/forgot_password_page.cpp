/*
 * Builds the password-reset form and runs its two actions. The constructor lays out the e-mail
 * field, the code field with its send button, the new-password field and the reset button. Each
 * button's click starts a coroutine through detachTask. _sendCode hands the work to
 * AccountFormParts::sendCode. _resetPassword validates the fields and calls the panel adapter's
 * resetPassword. On success it shows a snackbar and closes the page; on failure it re-enables the
 * button and shows the ErrorText::forAccountForm text.
 */
#include "pages/forgot_password/forgot_password_page.h"

#include "pages/error_text.h"
#include "pages/shared/account_form_parts.h"
#include "pages/shared/auth_field.h"
#include "pages/shared/auth_form_frame.h"
#include "pages/shared/auth_validators.h"
#include "pages/shared/crisp_fab.h"
#include "pages/shared/email_code_button.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/busy_button.h"
#include "widgets/page_stack.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ForgotPasswordPage::ForgotPasswordPage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    QVBoxLayout *column = AuthFormFrame::build(this);
    column->addWidget(AccountFormParts::backButton(this), 0, Qt::AlignLeft);
    column->addWidget(AuthFormFrame::tile(70, LineIconKind::lockReset, 0.5, this), 0, Qt::AlignHCenter);
    column->addWidget(AuthFormFrame::title(QStringLiteral("重置密码"), 18, this));
    column->addWidget(AuthFormFrame::muted(QStringLiteral("通过邮箱验证码安全重置密码"), this));
    column->addSpacing(8);

    m_email = AuthField::emailField(QStringLiteral("邮箱"), this);
    column->addWidget(m_email);

    m_code = new AuthField(LineIconKind::verified, QStringLiteral("验证码"), this);
    m_code->setDigitsHint();
    m_code->setValidator(&AuthValidators::resetCode);
    m_codeButton = new EmailCodeButton(this);
    column->addWidget(AccountFormParts::codeRow(m_code, m_codeButton, this));
    connect(m_codeButton, &QPushButton::clicked, this,
            [this] { detachTask(_sendCode(), lcUi(), QStringLiteral("[ui] forgot password page sendCode")); });

    m_password = AuthField::passwordField(QStringLiteral("新密码"), this);
    column->addWidget(m_password);

    m_reset = AuthFormFrame::primaryButton(QStringLiteral("重置密码"), this);
    column->addWidget(m_reset);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        detachTask(_resetPassword(), lcUi(), QStringLiteral("[ui] forgot password page resetPassword"));
    });

    column->addWidget(AccountFormParts::returnRow(QStringLiteral("想起密码了？"), this));
    new CrispFab(this);
}

QCoro::Task<void> ForgotPasswordPage::_sendCode()
{
    const QString sentText = QStringLiteral("重置验证码已发送");
    // The e-mail is passed untrimmed; the shared helper receives it as typed.
    co_await AccountFormParts::sendCode(this, m_codeButton, m_container, m_email->text(), true, sentText);
}

QCoro::Task<void> ForgotPasswordPage::_resetPassword()
{
    // A busy reset button means a request is already in flight, so a second press is dropped.
    if (m_reset->isBusy())
        co_return;
    // Each field's validate() runs in its own statement, so every field is checked even when an
    // earlier one fails.
    const bool emailOk = m_email->validate();
    const bool codeOk = m_code->validate();
    const bool passwordOk = m_password->validate();
    if (!emailOk || !codeOk || !passwordOk)
        co_return;
    // The guard is taken before the await. If the page is destroyed while the request runs, the
    // guard tests false afterwards.
    ScreenGuard guard(this);
    m_reset->setBusy(true);
    // The code and the new password go with the request: the panel must accept
    // them before the screen may say the password was reset.
    const QString email = m_email->text().trimmed();
    // E-mail and code are trimmed, but the password is sent as typed, so leading or trailing
    // spaces in it are kept.
    const QString code = m_code->text().trimmed();
    const QString password = m_password->text();
    // The failure is captured and handled after the catch block, so the guard check below runs
    // first on both paths.
    std::exception_ptr failure;
    try {
        co_await m_container->read(panelAdapterProvider)->resetPassword(email, code, password);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page went away during the request, so no member may be touched.
    if (!guard)
        co_return;
    if (failure) {
        // Busy is cleared only on failure. On success the page closes and the button is not
        // reused.
        m_reset->setBusy(false);
        Snackbar::show(this, ErrorText::forAccountForm(failure), SnackKind::error);
        co_return;
    }
    Snackbar::show(this, QStringLiteral("密码重置成功，请重新登录"));
    AccountFormParts::close(this);
}
