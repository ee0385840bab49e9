/*
 * Builds the registration form in an auth frame and drives its two actions. The code button sends
 * an e-mail code through the shared form parts. The register button creates the account through
 * the panel adapter, then signs in with the same e-mail and password. Both run as detached tasks
 * so a click returns at once. A failed registration shows a snackbar; a successful one leaves the
 * button busy until the login state replaces the screens.
 */
#include "pages/register/register_page.h"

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
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/busy_button.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Blank or whitespace-only input becomes no value, so an optional field left empty is sent as
// absent: "  AB12 " gives "AB12", "   " gives nullopt.
std::optional<QString> noneWhenEmpty(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}
} // namespace

RegisterPage::RegisterPage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    QVBoxLayout *column = AuthFormFrame::build(this);
    column->addWidget(AccountFormParts::backButton(this), 0, Qt::AlignLeft);
    column->addWidget(AuthFormFrame::logo(70, this), 0, Qt::AlignHCenter);
    column->addWidget(AuthFormFrame::title(QStringLiteral("注册账号"), 18, this));
    column->addWidget(AuthFormFrame::muted(QStringLiteral("创建 Velmora 账号，开始安全上网"), this));
    column->addSpacing(8);

    m_email = AuthField::emailField(QStringLiteral("邮箱地址"), this);
    column->addWidget(m_email);

    m_code = new AuthField(LineIconKind::verified, QStringLiteral("邮箱验证码"), this);
    m_code->setDigitsHint();
    m_codeButton = new EmailCodeButton(this);
    column->addWidget(AccountFormParts::codeRow(m_code, m_codeButton, this));
    connect(m_codeButton, &QPushButton::clicked, this,
            [this] { detachTask(_sendCode(), lcUi(), QStringLiteral("[ui] register page sendCode")); });

    m_password = AuthField::passwordField(QStringLiteral("密码"), this);
    column->addWidget(m_password);

    m_invite = new AuthField(LineIconKind::gift, QStringLiteral("邀请码（可选）"), this);
    column->addWidget(m_invite);

    m_register = AuthFormFrame::primaryButton(QStringLiteral("注册"), this);
    column->addWidget(m_register);
    connect(m_register, &QPushButton::clicked, this,
            [this] { detachTask(_register(), lcUi(), QStringLiteral("[ui] register page register")); });

    column->addWidget(AccountFormParts::returnRow(QStringLiteral("已有账号？"), this));
    new CrispFab(this);
}

QCoro::Task<void> RegisterPage::_sendCode()
{
    const QString sentText = QStringLiteral("验证码已发送，请查收邮件");
    co_await AccountFormParts::sendCode(this, m_codeButton, m_container, m_email->text(), false, sentText);
}

QCoro::Task<void> RegisterPage::_register()
{
    // A second click while a request is in flight is ignored.
    if (m_register->isBusy())
        co_return;
    // Both checks run before the test instead of being joined by &&, so each field shows its own
    // error even when the first one fails.
    const bool emailOk = m_email->validate();
    const bool passwordOk = m_password->validate();
    if (!emailOk || !passwordOk)
        co_return;
    ScreenGuard guard(this);
    m_register->setBusy(true);
    RegisterParams params;
    // Only the e-mail is trimmed; the password is sent as typed, and the login below reuses the
    // trimmed e-mail.
    params.email = m_email->text().trimmed();
    params.password = m_password->text();
    params.inviteCode = noneWhenEmpty(m_invite->text());
    params.emailCode = noneWhenEmpty(m_code->text());
    Container *container = m_container; // the screen may close while this runs
    // The exception is kept and handled after the try so that the guard check comes first: a
    // failure that arrives after the screen has closed is dropped instead of touching its widgets.
    std::exception_ptr failure;
    try {
        co_await container->read(panelAdapterProvider)->registerAccount(params);
        co_await container->notifier(authNotifierProvider)->login(params.email, params.password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // On success the flag stays on until the router replaces the screens.
    if (failure) {
        m_register->setBusy(false);
        Snackbar::show(this, ErrorText::forAccountForm(failure), SnackKind::error);
    }
}
