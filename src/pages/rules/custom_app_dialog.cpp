/*
 * Builds the form for adding a custom application route: a name field, a row of colour swatches, a
 * free-text domain box and a proxy or direct choice, above cancel and add buttons. chooseColour
 * keeps the swatches and the stored colour index in step by checking only the clicked swatch and
 * recording its position. On add, _submit trims and splits the inputs and asks AppDomains whether
 * any domain is refused. Only then does it build the route with buildRoute, hand it to the onAdd
 * callback and close the enclosing OverlayDialog. Editing either field hides an error message that
 * is showing.
 */
#include "pages/rules/custom_app_dialog.h"

#include "pages/rules/app_domains.h"
#include "platform/format/text_elements.h"
#include "widgets/line_icon.h"
#include "widgets/overlay_dialog.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Opaque ARGB values read with QColor::fromRgba; a colour's position in this list is the index the
// dialog stores and buildRoute looks up.
const QList<quint32> customAppColors = {0xff6366f1u, 0xff0ea5e9u, 0xff10b981u, 0xfff59e0bu,
                                        0xffef4444u, 0xff8b5cf6u, 0xffec4899u, 0xff14b8a6u};

namespace {

// A round colour swatch; the chosen one has a ring and a white check mark.
class _Swatch : public QPushButton {
public:
    // Checkable, so the checked state marks the chosen colour; it is flat because paintEvent draws
    // the whole face.
    _Swatch(QColor colour, QWidget *parent) : QPushButton(parent), m_colour(colour)
    {
        setCheckable(true);
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

protected:
    // In the 34 px button, the checked ring is drawn 1 px in from the edge (32 px across). The
    // disc is inset 5 px on each side (24 px across), so the ring and the disc never touch.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (isChecked()) {
            p.setPen(QPen(Theme::scheme().onSurface, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(box.adjusted(2, 2, -2, -2));
        // The 16 px check is moved back by half its size so it is centred on the disc;
        // devicePixelRatioF keeps it sharp on dense screens.
        if (isChecked())
            p.drawPixmap(QPointF(box.center().x() - 8, box.center().y() - 8),
                         LineIcon::pixmap(LineIconKind::check, Qt::white, 16, devicePixelRatioF()));
    }

private:
    QColor m_colour;
};

// Heading above each field, in the theme's muted text colour at the time of the call.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(Theme::scheme().onSurfaceVariant.name()));
    return l;
}

// Border, radius and colours shared by the name and domain editors, read from the current theme
// each time it is called.
QString fieldStyle()
{
    const ColorScheme &cs = Theme::scheme();
    return QStringLiteral("border: 1px solid %1; border-radius: 10px; padding: 6px 10px; background: %2; color: %3;")
        .arg(cs.outlineVariant.name(), cs.surface.name(), cs.onSurface.name());
}

} // namespace

// Splits at runs of commas, line breaks and whitespace. For example, ",a.com  b.com\n" splits into
// "", "a.com", "b.com" and "", and only the two domains are returned. Duplicates are kept here;
// buildRoute removes them.
QStringList _AddCustomAppDialog::splitDomains(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\n\\s]+"));
    QStringList out;
    for (const QString &piece : text.split(separators)) {
        const QString d = piece.trimmed();
        if (!d.isEmpty())
            out << d;
    }
    return out;
}

// The id is "custom_" followed by nowMs, so nowMs 42 gives "custom_42". The icon letter, colour
// and de-duplicated domains are derived, and the route starts out enabled.
AppRoute _AddCustomAppDialog::buildRoute(const QString &name, const QStringList &domains, int colourIndex,
                                         const QString &action, qint64 nowMs)
{
    AppRoute r;
    r.id = QStringLiteral("custom_") + QString::number(nowMs);
    r.name = name;
    // A whole character, so an emoji or a flag at the start stays whole.
    r.iconLetter = TextElements::initial(name);
    // QList::value with a default, so an index outside the palette, such as -1 or 8, gives the
    // first colour instead of failing.
    r.iconColor = customAppColors.value(colourIndex, customAppColors.first());
    r.domains = AppDomains::withoutRepeats(domains);
    r.action = action;
    r.enabled = true;
    return r;
}

_AddCustomAppDialog::_AddCustomAppDialog(std::function<void(AppRoute)> onAdd, QWidget *parent)
    : QWidget(parent), m_onAdd(std::move(onAdd))
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("addCustomAppDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 20, 16);
    outer->setSpacing(12);
    auto *title = new PlainLabel(QStringLiteral("添加自定义应用"), this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(cs.onSurface.name()));
    outer->addWidget(title);

    // The fields scroll when the dialog is shorter than they are, and the horizontal bar is off so
    // they follow the width. The style makes the viewport and content widget transparent so the
    // dialog background shows through.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);

    column->addWidget(caption(QStringLiteral("应用名称"), content));
    m_name = new QLineEdit(content);
    m_name->setPlaceholderText(QStringLiteral("例：公司内网"));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle()));
    column->addWidget(m_name);

    column->addSpacing(4);
    column->addWidget(caption(QStringLiteral("图标颜色"), content));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(4);
    // One swatch per palette entry; the captured i is the index that chooseColour receives.
    for (int i = 0; i < customAppColors.size(); ++i) {
        auto *s = new _Swatch(QColor::fromRgba(customAppColors.at(i)), content);
        m_swatches << s;
        swatches->addWidget(s);
        connect(s, &QPushButton::clicked, this, [this, i] { chooseColour(i); });
    }
    swatches->addStretch(1);
    column->addLayout(swatches);

    column->addSpacing(4);
    column->addWidget(caption(QStringLiteral("域名列表"), content));
    m_domains = new QPlainTextEdit(content);
    m_domains->setPlaceholderText(QStringLiteral("每行或逗号分隔\nexample.com\napi.example.com"));
    m_domains->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle()));
    // Four lines in view; more scroll.
    m_domains->setFixedHeight(m_domains->fontMetrics().lineSpacing() * 4 + 22);
    column->addWidget(m_domains);

    column->addSpacing(4);
    column->addWidget(caption(QStringLiteral("路由动作"), content));
    auto *choices = new QHBoxLayout;
    m_proxy = new QRadioButton(QStringLiteral("代理"), content);
    m_direct = new QRadioButton(QStringLiteral("直连"), content);
    // Proxy is the default action.
    m_proxy->setChecked(true);
    choices->addWidget(m_proxy);
    choices->addWidget(m_direct);
    choices->addStretch(1);
    column->addLayout(choices);
    // Stays hidden until _submit finds a refused domain.
    m_error = new PlainLabel(content);
    m_error->setObjectName(QStringLiteral("dialogError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.error.name()));
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_add = new QPushButton(QStringLiteral("添加"), this);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_add->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px; font-weight: 600; }")
            .arg(cs.primary.name()));
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                                        " padding: 8px 20px; font-weight: 600; }")
                             .arg(cs.primary.name(), cs.onPrimary.name()));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    outer->addLayout(buttons);
    setMinimumHeight(460);

    // Checks the first swatch so that the shown check and m_colour (0) agree from the start.
    chooseColour(0);
    // Closes the enclosing overlay if there is one; without one the click does nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (OverlayDialog *d = OverlayDialog::of(this))
            d->close();
    });
    connect(m_add, &QPushButton::clicked, this, &_AddCustomAppDialog::_submit);
    // Any edit hides a stale error; errorText then returns empty although the label keeps its
    // text.
    connect(m_name, &QLineEdit::textEdited, m_error, &QLabel::hide);
    connect(m_domains, &QPlainTextEdit::textChanged, m_error, &QLabel::hide);
    // Runs after a zero-length timer, once the dialog is in the event loop. Because m_name is the
    // context object, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_name, [name = m_name] { name->setFocus(); });
}

// Checks only the swatch at index. An index outside the palette leaves none checked but is still
// stored, and buildRoute then falls back to the first colour.
void _AddCustomAppDialog::chooseColour(int index)
{
    m_colour = index;
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches.at(i)->setChecked(i == index);
}

QString _AddCustomAppDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// An empty trimmed name or an empty domain list returns silently, without a message. A refused
// domain shows a message naming the first one refused and stops. Only a form that passes these
// checks calls onAdd with a route whose id comes from the current time in milliseconds, and then
// closes the overlay.
void _AddCustomAppDialog::_submit()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    const QStringList domains = splitDomains(m_domains->toPlainText());
    if (domains.isEmpty())
        return;
    if (const std::optional<QString> bad = AppDomains::firstRefused(domains)) {
        m_error->setText(AppDomains::refusedText(*bad));
        m_error->show();
        return;
    }
    // The route is direct only when that radio is checked; otherwise it is proxy.
    const QString action = m_direct->isChecked() ? QStringLiteral("direct") : QStringLiteral("proxy");
    const AppRoute route = buildRoute(name, domains, m_colour, action, QDateTime::currentMSecsSinceEpoch());
    if (m_onAdd)
        m_onAdd(route);
    if (OverlayDialog *d = OverlayDialog::of(this))
        d->close();
}
