/*
 * Builds the widgets the store and account pages share: plain and cut-off labels, cards, dividers,
 * title bars, scrolling columns, buttons, payment-method rows and a modal alert that a coroutine
 * awaits. Each piece reads its colours from Theme::scheme() when it is built and styles itself
 * with a style sheet, most of them scoped to the widget's object name. The plan icon shows the
 * name's emoji run, or a medal badge painted in code when the name has none. alert ties button
 * clicks and the dialog's end to one awaited answer through a OneShot.
 */
#include "pages/shared/store_widgets.h"
#include "models/order.h"
#include "platform/async/detach.h"
#include "platform/format/display_name.h"
#include "platform/logging/log_categories.h"
#include "providers/auth_notifier.h"
#include "state/container.h"

#include "pages/shared/store_format.h"
#include "platform/async/one_shot.h"
#include "widgets/action_button.h"
#include "widgets/busy_button.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Uses the #AARRGGBB form because the default QColor::name() drops alpha, which would make every
// tint() colour opaque in a style sheet.
QString css(const QColor &c) { return c.name(QColor::HexArgb); }

// Replaces the alpha rather than scaling it: tint(colour, 0.12) is always 12% opaque, whatever the
// alpha of `colour` was.
QColor tint(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// An outlined medal: a ring with a star inside, drawn for the badge icon.
QPixmap premiumBadge(const QColor &colour, int size, qreal dpr)
{
    // The pixmap is allocated in device pixels and tagged with the ratio, so it lays out at `size`
    // logical pixels but stays sharp; size 24 at dpr 2 gives a 48x48 pixmap.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is drawn on a 24-unit grid, scaled to `size`; the 1.8 pen width scales with
    // it.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(colour, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The ring is centred at (12, 10) with radius 7; the polyline under it is the ribbon, running
    // down to y 22 with a notch at 19.5.
    p.drawEllipse(QPointF(12, 10), 7, 7);
    p.drawPolyline(QPolygonF{QPointF(8, 15.8), QPointF(7, 22), QPointF(12, 19.5), QPointF(17, 22), QPointF(16, 15.8)});
    QPolygonF star;
    // Ten points, 36° apart, starting straight up at -π/2, alternating outer radius 3.6 and inner
    // radius 1.6, which gives a five-pointed star inside the ring.
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5;
        const double r = i % 2 == 0 ? 3.6 : 1.6;
        star << QPointF(12 + r * std::cos(a), 10 + r * std::sin(a));
    }
    p.drawPolygon(star);
    return pm;
}

// Keeps the full text in m_full and shows a copy cut to the current width. The Ignored horizontal
// policy lets layouts shrink it below its text, while sizeHint still asks for the full width.
class _ElidingLabel : public PlainLabel {
public:
    _ElidingLabel(const QString &text, QWidget *parent) : PlainLabel(parent), m_full(text)
    {
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The tooltip carries the whole text, since the visible text may be cut.
        setToolTip(PlainLabel::plainToolTip(text));
        QLabel::setText(text);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // Elides against the new width before the base class handles the event, so the label never
        // paints the full text overflowing its bounds.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};

} // namespace

_PlanIcon::_PlanIcon(const QString &planName, int size, QWidget *parent)
    : PlainLabel(parent), m_run(StoreFormat::planIconRun(planName))
{
    setObjectName(QStringLiteral("planIcon"));
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    // The emoji or badge fills 75% of the box: a 40 px icon gets a 30 px glyph or badge.
    const int inner = int(size * 0.75);
    if (!m_run.isEmpty()) {
        setText(m_run);
        QFont f = font();
        f.setPixelSize(inner);
        setFont(f);
    } else {
        // The badge is drawn at the widget's current device pixel ratio, in the scheme's primary
        // colour.
        setPixmap(premiumBadge(Theme::scheme().primary, inner, devicePixelRatioF()));
    }
}

_Tag::_Tag(const QString &text, const QColor &colour, QWidget *parent) : PlainLabel(text, parent)
{
    setObjectName(QStringLiteral("tag"));
    // A 9px radius rounds the pill's ends; the background is the text colour at 12% alpha.
    setStyleSheet(QStringLiteral("QLabel#tag { color: %1; background: %2; border-radius: 9px; padding: 2px 8px;"
                                 " font-size: 11px; }")
                      .arg(css(colour), css(tint(colour, 0.12))));
}

QPushButton *StoreUi::glyphButton(const QString &glyph, const QString &tooltip, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *b = new QPushButton(glyph, parent);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    // A 40x40 button with a 20px radius is a circle. Hover fills it with the text colour at 8%
    // alpha; when disabled, the glyph drops to 30% alpha.
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QPushButton { font-size: 20px; color: %1; background: transparent; border: none;"
                                    " border-radius: 20px; }"
                                    "QPushButton:hover { background: %2; }"
                                    "QPushButton:disabled { color: %3; }")
                         .arg(cs.onSurface.name(), css(tint(cs.onSurface, 0.08)), css(tint(cs.onSurface, 0.3))));
    return b;
}

// Returns the bar without adding it to any layout. The title gets stretch 1, so widgets the caller
// adds to `*trailing` afterwards sit at the right edge.
QWidget *StoreUi::titleBar(const QString &title, bool back, QWidget *page, QHBoxLayout **trailing)
{
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    // With the arrow the left margin is 4, because the 40px button already has its own padding;
    // without it the title starts 16 from the edge.
    row->setContentsMargins(back ? 4 : 16, 0, 8, 0);
    if (back) {
        QPushButton *arrow = glyphButton(QStringLiteral("←"), QStringLiteral("返回"), bar);
        arrow->setObjectName(QStringLiteral("backButton"));
        // The PageStack is looked up at click time, so a page outside any stack ignores the click.
        // Using `page` as the context drops the connection when the page is destroyed.
        QObject::connect(arrow, &QPushButton::clicked, page, [page] {
            if (PageStack *stack = PageStack::of(page))
                stack->pop();
        });
        row->addWidget(arrow);
    }
    QLabel *label = text(title, bar, 20, true);
    label->setObjectName(QStringLiteral("pageTitle"));
    row->addWidget(label, 1);
    if (trailing)
        *trailing = row;
    return bar;
}

// The content follows the viewport's width and the horizontal bar is off, so the column only
// scrolls vertically. Stretch 1 gives the scroll area all the height in `pageLayout` left by what
// was added before it, such as the title bar.
QVBoxLayout *StoreUi::scrollColumn(QWidget *page, QVBoxLayout *pageLayout, QScrollArea **area)
{
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pageContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 8, 16, 24);
    col->setSpacing(12);
    scroll->setWidget(content);
    pageLayout->addWidget(scroll, 1);
    if (area)
        *area = scroll;
    return col;
}

// The rule only matches the frame's own object name. An unscoped QFrame rule would also reach
// QLabel children, which are QFrames too, and give them the card's border.
QFrame *StoreUi::card(QWidget *parent, const QString &name, std::optional<QColor> background,
                      std::optional<QColor> border)
{
    const ColorScheme &cs = Theme::scheme();
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                         .arg(name, css(background.value_or(cs.surface)), css(border.value_or(cs.outlineVariant))));
    return f;
}

// PlainText makes markup in panel strings show literally. The transparent background and `border:
// none` let the card behind the label show through.
QLabel *StoreUi::text(const QString &t, QWidget *parent, int pixelSize, bool bold, std::optional<QColor> colour)
{
    auto *l = new PlainLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    if (bold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                         .arg(css(colour.value_or(Theme::scheme().onSurface))));
    return l;
}

QLabel *StoreUi::muted(const QString &t, QWidget *parent, int pixelSize)
{
    return text(t, parent, pixelSize, false, Theme::scheme().onSurfaceVariant);
}

// Unlike text(), the default colour here is onSurfaceVariant and the font is never bold.
QLabel *StoreUi::elided(const QString &t, QWidget *parent, int pixelSize, std::optional<QColor> colour)
{
    auto *l = new _ElidingLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                         .arg(css(colour.value_or(Theme::scheme().onSurfaceVariant))));
    return l;
}

BusyButton *StoreUi::filledButton(const QString &t, QWidget *parent, std::optional<QColor> fill)
{
    return new ActionButton(ButtonLook::filled, t, parent, fill);
}

BusyButton *StoreUi::tonalButton(const QString &t, QWidget *parent)
{
    return new ActionButton(ButtonLook::tonal, t, parent);
}

BusyButton *StoreUi::outlinedButton(const QString &t, QWidget *parent, std::optional<QColor> colour)
{
    return new ActionButton(ButtonLook::outlined, t, parent, colour);
}

QPushButton *StoreUi::textButton(const QString &t, QWidget *parent, std::optional<QColor> colour)
{
    return new ActionButton(ButtonLook::text, t, parent, colour);
}

// Starts the auth notifier's refresh and hands the task to detachTask, with the store log category
// and a label, instead of awaiting it.
void StoreUi::refreshAccount(Container *container)
{
    detachTask(container->notifier(authNotifierProvider)->refresh(), lcStore(),
               QStringLiteral("[store] account refresh"));
}

// A 1px line in the outline-variant colour, scoped by object name like the cards.
QFrame *StoreUi::divider(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QStringLiteral("divider"));
    f->setFixedHeight(1);
    f->setStyleSheet(
        QStringLiteral("QFrame#divider { background: %1; border: none; }").arg(css(Theme::scheme().outlineVariant)));
    return f;
}

// The strings and list are taken by value because the coroutine outlives the call; references
// could dangle once it suspends.
QCoro::Task<std::optional<int>> StoreUi::alert(QWidget *from, QString title, QString body, QStringList buttons,
                                               int filled, int danger)
{
    const ColorScheme &cs = Theme::scheme();
    // Parenting the dialog to the window of `from` keeps it over that window, and WA_DeleteOnClose
    // frees it once it is done.
    auto *dialog = new QDialog(from ? from->window() : nullptr);
    dialog->setObjectName(QStringLiteral("storeAlert"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(320);
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    col->addWidget(text(title, dialog, 18, true));
    if (!body.isEmpty()) {
        QLabel *b = text(body, dialog, 14, false, cs.onSurfaceVariant);
        b->setObjectName(QStringLiteral("alertText"));
        b->setWordWrap(true);
        col->addWidget(b);
    }
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    OneShot<std::optional<int>> answer;
    for (int i = 0; i < buttons.size(); ++i) {
        // When `filled` and `danger` name the same index, that button is filled and the danger
        // colour is lost. The default of -1 matches no button.
        QPushButton *button = i == filled ? filledButton(buttons.at(i), dialog)
                                          : textButton(buttons.at(i), dialog,
                                                       i == danger ? std::optional<QColor>(cs.error) : std::nullopt);
        button->setObjectName(QStringLiteral("alertButton%1").arg(i));
        // Each click delivers the button's index before done(). done() then emits finished, which
        // delivers none to the same OneShot.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer, i] {
            answer.deliver(i);
            dialog->done(QDialog::Accepted);
        });
        row->addWidget(button);
    }
    col->addLayout(row);
    // finished covers Escape and any other close. destroyed covers the parent window taking the
    // dialog away, which may not pass through finished.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer] { answer.deliver(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.deliver(std::nullopt); });
    // open() returns at once, unlike exec(), so the event loop keeps running while the coroutine
    // waits on the answer.
    dialog->open();
    co_return co_await answer;
}

// Method id 0 gets a "¥" icon and every other id a generic glyph. The name goes through
// DisplayName::clean. The style rule is scoped to `name`, so the inner labels are not styled as
// the button. `radius` lets the checkout cards and the sheet rows share this builder.
QPushButton *StoreUi::methodButton(const PaymentMethod &method, const QString &name, int minHeight, int radius,
                                   QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(minHeight);
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(16, 0, 16, 0);
    QLabel *icon = text(method.id == 0 ? QStringLiteral("¥") : QStringLiteral("▣"), b, 16, true, cs.primary);
    icon->setFixedWidth(24);
    row->addWidget(icon);
    row->addSpacing(8);
    row->addWidget(text(DisplayName::clean(method.name), b, 15), 1);
    row->addWidget(muted(QStringLiteral("›"), b, 20));
    b->setStyleSheet(
        QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }"
                       "QPushButton#%1:hover { background: %5; }")
            .arg(name, cs.surface.name(), cs.outlineVariant.name(), QString::number(radius), cs.surfaceVariant.name()));
    return b;
}
