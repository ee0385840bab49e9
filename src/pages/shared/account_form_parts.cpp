/*
 * Builds the pieces shared by the account forms and drives the e-mail code request. The back
 * button and the return row both close their screen by popping it off its page stack. The code row
 * sets the code button beside its field at the field's box height. sendCode checks the button's
 * state and the trimmed address before asking the panel adapter. A ScreenGuard keeps a screen
 * closed during the request from being touched after it. On success the button counts down; on
 * failure it is enabled again and the error is shown.
 */
#include "pages/shared/account_form_parts.h"

#include "pages/error_text.h"
#include "pages/shared/auth_field.h"
#include "pages/shared/auth_form_frame.h"
#include "pages/shared/auth_validators.h"
#include "pages/shared/email_code_button.h"
#include "panel/adapters/panel_adapter.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/page_stack.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QPushButton *AccountFormParts::backButton(QWidget *screen)
{
    auto *b = new QPushButton(QStringLiteral("←"), screen);
    b->setObjectName(QStringLiteral("backButton"));
    b->setToolTip(QStringLiteral("返回"));
    b->setAccessibleName(QStringLiteral("返回"));
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton#backButton { border: 1px solid %1; border-radius: 20px; font-size: 18px; }")
            .arg(Theme::scheme().outline.name()));
    // With `screen` as the connection's context, the slot is dropped when the screen is destroyed.
    QObject::connect(b, &QPushButton::clicked, screen, [screen] { close(screen); });
    return b;
}

QWidget *AccountFormParts::codeRow(AuthField *field, EmailCodeButton *button, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // kBoxHeight rather than the field's height, so the button matches the input box and not the
    // box plus any error line under it.
    button->setFixedHeight(AuthField::kBoxHeight);
    row->addWidget(field, 1);
    // AlignTop keeps the button level with the box when the field's error text makes the row
    // taller.
    row->addWidget(button, 0, Qt::AlignTop);
    return w;
}

QWidget *AccountFormParts::returnRow(const QString &question, QWidget *screen)
{
    auto *w = new QWidget(screen);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(AuthFormFrame::muted(question, w));
    auto *back = AuthFormFrame::textButton(QStringLiteral("返回登录"), w);
    QObject::connect(back, &QPushButton::clicked, screen, [screen] { close(screen); });
    row->addWidget(back);
    row->addStretch(1);
    return w;
}

void AccountFormParts::close(QWidget *screen)
{
    if (PageStack *stack = PageStack::of(screen))
        stack->pop();
}

QCoro::Task<void> AccountFormParts::sendCode(QWidget *screen, EmailCodeButton *button, Container *container,
                                             QString emailText, bool isForget, QString sentText)
{
    // A press while a request runs, or while any seconds remain, sends nothing.
    if (button->sending() || button->countdown() > 0)
        co_return;
    const QString email = emailText.trimmed();
    if (!AuthValidators::isCodeAddress(email)) {
        Snackbar::show(screen, QStringLiteral("请先输入有效邮箱"));
        co_return;
    }
    // The button is the screen's child: while the screen lives, so does it.
    ScreenGuard guard(screen);
    button->setSending(true);
    // The failure is only kept here, so the guard is checked before the button or screen is used.
    std::exception_ptr failure;
    try {
        co_await container->read(panelAdapterProvider)->sendEmailVerifyCode(email, isForget);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen closed during the request; its child button went with it, so nothing may be
    // shown.
    if (!guard)
        co_return;
    if (failure) {
        button->setSending(false);
        Snackbar::show(screen, ErrorText::forAccountForm(failure), SnackKind::error);
        co_return;
    }
    // startCountdown clears the sending flag itself, so success needs no setSending(false).
    button->startCountdown();
    Snackbar::show(screen, sentText);
}
