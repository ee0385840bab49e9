/*
 * Builds one account form input. An outlined box of fixed height holds a leading icon and a
 * frameless line edit, with a hidden error label beneath. validate runs the optional validator on
 * the raw text and shows or hides that label. makePassword adds an eye button into the box's row
 * and starts obscured; applyObscure keeps the echo mode, icon and tooltip in step with m_obscured.
 * The two factories attach the shared AuthValidators rules.
 */
#include "pages/shared/auth_field.h"

#include "pages/shared/auth_validators.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

AuthField::AuthField(LineIconKind icon, const QString &hint, QWidget *parent) : QWidget(parent)
{
    const ColorScheme &scheme = Theme::scheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("authFieldBox"));
    box->setStyleSheet(QStringLiteral("#authFieldBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(scheme.surfaceVariant.name(), scheme.outlineVariant.name()));
    // A fixed height keeps the box the same size whether or not the error line below is shown.
    box->setFixedHeight(kBoxHeight);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 4, 6, 4);
    auto *lead = new PlainLabel(box);
    lead->setPixmap(LineIcon::pixmap(icon, scheme.outline, 20, devicePixelRatioF()));
    lead->setFixedSize(22, 22);
    row->addWidget(lead);
    m_edit = new QLineEdit(box);
    m_edit->setPlaceholderText(hint);
    m_edit->setFrame(false);
    m_edit->setMinimumHeight(36);
    m_edit->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    row->addWidget(m_edit, 1);
    column->addWidget(box);

    m_error = new PlainLabel(this);
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(scheme.error.name()));
    m_error->hide();
    column->addWidget(m_error);
}

void AuthField::makePassword()
{
    // A second call adds no second eye button.
    if (m_eye)
        return;
    // The eye button goes into the box (the edit's parent), so it sits after the edit at the right
    // end inside the outline.
    m_eye = new QToolButton(m_edit->parentWidget());
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    m_edit->parentWidget()->layout()->addWidget(m_eye);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_obscured = !m_obscured;
        applyObscure();
    });
    // Password fields start hidden.
    m_obscured = true;
    applyObscure();
}

void AuthField::applyObscure()
{
    m_edit->setEchoMode(m_obscured ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while the text is hidden (press to show), a crossed one while shown.
    m_eye->setIcon(LineIcon::icon(m_obscured ? LineIconKind::eye : LineIconKind::eyeOff, Theme::scheme().outline, 20));
    m_eye->setIconSize(QSize(20, 20));
    m_eye->setToolTip(m_obscured ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    m_eye->setAccessibleName(m_eye->toolTip());
}

void AuthField::setDigitsHint() { m_edit->setInputMethodHints(Qt::ImhDigitsOnly); }

void AuthField::setEmailHint() { m_edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase); }

QString AuthField::text() const { return m_edit->text(); }

void AuthField::setText(const QString &text) { m_edit->setText(text); }

// The label's visibility is what counts, so text left in a hidden label is not reported.
QString AuthField::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

bool AuthField::validate()
{
    // Without a validator, failure is empty: the field passes and any earlier error is cleared and
    // hidden.
    const std::optional<QString> failure = m_validator ? m_validator(m_edit->text()) : std::nullopt;
    m_error->setText(failure.value_or(QString()));
    m_error->setVisible(failure.has_value());
    return !failure.has_value();
}

AuthField *AuthField::emailField(const QString &hint, QWidget *parent)
{
    auto *field = new AuthField(LineIconKind::mail, hint, parent);
    field->setEmailHint();
    field->setValidator(&AuthValidators::email);
    return field;
}

AuthField *AuthField::passwordField(const QString &hint, QWidget *parent)
{
    auto *field = new AuthField(LineIconKind::lock, hint, parent);
    field->makePassword();
    field->setValidator(&AuthValidators::password);
    return field;
}
