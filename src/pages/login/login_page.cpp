/*
 * Builds the sign-in screen inside the shared account frame: logo and title, the email and
 * password fields, a forgot-password link, the sign-in button, a register button below a text
 * divider, four feature tiles, the terms note and the chat button. The two links push new pages
 * onto the nearest page stack with the same container. The sign-in button starts a detached
 * coroutine that validates both fields, calls the auth notifier and shows a snackbar only on
 * failure.
 */
#include "pages/login/login_page.h"

#include "pages/error_text.h"
#include "pages/forgot_password/forgot_password_page.h"
#include "pages/register/register_page.h"
#include "pages/shared/auth_field.h"
#include "pages/shared/auth_form_frame.h"
#include "pages/shared/auth_validators.h"
#include "pages/shared/crisp_fab.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/auth_notifier.h"
#include "state/container.h"
#include "widgets/busy_button.h"
#include "widgets/line_icon.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The four selling points under the form.
class _FeatureItem : public QWidget {
public:
    // A 44x44 tinted tile with a 22 px icon, above a centred 12 px caption.
    _FeatureItem(LineIconKind icon, const QString &label, QWidget *parent) : QWidget(parent)
    {
        const ColorScheme &scheme = Theme::scheme();
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        auto *tile = new PlainLabel(this);
        tile->setAlignment(Qt::AlignCenter);
        tile->setFixedSize(44, 44);
        tile->setPixmap(LineIcon::pixmap(icon, scheme.primary, 22, tile->devicePixelRatioF()));
        QColor tint = scheme.primary;
        tint.setAlphaF(0.12);
        // HexArgb keeps the 12% alpha in the colour string; the default name() would drop it and
        // paint a solid tile.
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(tint.name(QColor::HexArgb)));
        col->addWidget(tile, 0, Qt::AlignHCenter);
        auto *text = new PlainLabel(label, this);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(scheme.onSurfaceVariant.name()));
        col->addWidget(text);
    }
};

class _FeatureRow : public QWidget {
public:
    explicit _FeatureRow(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        const std::pair<LineIconKind, const char *> items[] = {{LineIconKind::shield, "AES-256"},
                                                               {LineIconKind::bolt, "低延迟"},
                                                               {LineIconKind::hub, "多节点"},
                                                               {LineIconKind::devices, "全平台"}};
        // A stretch before each item and one after the last give five equal gaps, so the four
        // items stay evenly spread at any width.
        for (const auto &[icon, label] : items) {
            row->addStretch(1);
            row->addWidget(new _FeatureItem(icon, QString::fromUtf8(label), this));
        }
        row->addStretch(1);
    }
};

QWidget *dividerWithText(const QString &text, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 4);
    // Each call makes a new frame, because one widget cannot sit in the layout twice.
    auto line = [w] {
        auto *f = new QFrame(w);
        f->setFrameShape(QFrame::HLine);
        f->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::scheme().outlineVariant.name()));
        return f;
    };
    row->addWidget(line(), 1);
    row->addWidget(AuthFormFrame::muted(text, w));
    row->addWidget(line(), 1);
    return w;
}

} // namespace

LoginPage::LoginPage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    QVBoxLayout *column = AuthFormFrame::build(this);

    column->addWidget(AuthFormFrame::logo(84, this), 0, Qt::AlignHCenter);
    column->addWidget(AuthFormFrame::title(QStringLiteral("Velmora"), 22, this));
    column->addWidget(AuthFormFrame::muted(QStringLiteral("Secure · Fast · Reliable"), this));
    column->addSpacing(12);

    m_email = AuthField::emailField(QStringLiteral("邮箱地址"), this);
    column->addWidget(m_email);

    m_password = AuthField::passwordField(QStringLiteral("密码"), this);
    column->addWidget(m_password);

    m_forgot = AuthFormFrame::textButton(QStringLiteral("忘记密码？"), this);
    column->addWidget(m_forgot, 0, Qt::AlignRight);
    connect(m_forgot, &QPushButton::clicked, this, [this] {
        // Without a page stack among the ancestors the click does nothing.
        if (PageStack *stack = PageStack::of(this))
            stack->push(new ForgotPasswordPage(nullptr, m_container));
    });

    m_login = AuthFormFrame::primaryButton(QStringLiteral("登录"), this);
    column->addWidget(m_login);
    connect(m_login, &QPushButton::clicked, this,
            [this] { detachTask(_login(), lcUi(), QStringLiteral("[ui] login page login")); });

    column->addWidget(dividerWithText(QStringLiteral("还没有账号？"), this));

    m_register = AuthFormFrame::outlinedButton(QStringLiteral("注册新账号"), this);
    column->addWidget(m_register);
    connect(m_register, &QPushButton::clicked, this, [this] {
        if (PageStack *stack = PageStack::of(this))
            stack->push(new RegisterPage(nullptr, m_container));
    });

    column->addWidget(new _FeatureRow(this));
    auto *note = AuthFormFrame::muted(QStringLiteral("登录即表示同意 服务条款 和 隐私政策"), this);
    // Appends to the muted label's style instead of replacing it, so its colour stays.
    note->setStyleSheet(note->styleSheet() + QStringLiteral(" font-size: 11px;"));
    column->addWidget(note);

    // Owned by this page through the Qt parent; nothing else keeps the pointer.
    new CrispFab(this);
}

QCoro::Task<void> LoginPage::_login()
{
    // A click while a sign-in is still running is ignored, so only one login call is in flight.
    if (m_login->isBusy())
        co_return;
    // Both fields show their texts, not only the first failing one.
    const bool emailOk = m_email->validate();
    // Both are evaluated before the test so each field shows its own error text.
    const bool passwordOk = m_password->validate();
    if (!emailOk || !passwordOk)
        co_return;
    ScreenGuard guard(this);
    m_login->setBusy(true);
    // Only the email is trimmed; the password is sent exactly as typed.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    std::exception_ptr failure;
    try {
        // On success nothing else happens here: the busy state is cleared below and the page waits
        // to be replaced.
        co_await m_container->notifier(authNotifierProvider)->login(email, password);
    } catch (...) {
        // The error is kept and handled after the await, where it is known whether the page is
        // still there.
        failure = std::current_exception();
    }
    // If the guard reports false after the await, the page's widgets are left untouched.
    if (!guard)
        co_return;
    if (failure)
        Snackbar::show(this, ErrorText::forSignIn(failure), SnackKind::error, 5000);
    m_login->setBusy(false);
}
