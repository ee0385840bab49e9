/*
 * Provides the shared pieces the rules tab's blocks are made of. The main one is a card frame with
 * a tinted header (icon, title, subtitle, an optional trailing widget and an optional note) over a
 * body column, to which addDivider appends hairlines. The other pieces are a title/subtitle row
 * with a toggle switch, a label that elides its text to its width, and an icon-and-text note line.
 * Each piece reads Theme when it is built or when its colours are reapplied, and styles itself
 * with inline style sheets, so later theme changes reach it only through a rebuild or a new call
 * that restyles it.
 */
#include "pages/rules/section_block.h"

#include "widgets/plain_label.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Takes the colour by value, so the caller's colour stays unchanged.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

QString rgba(const QColor &c)
{
    // Writes the alpha as alphaF, a fraction from 0 to 1.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

QColor _darken(const QColor &colour, double amount)
{
    // Lowers HSL lightness by amount, clamped to 0..1, and keeps hue, saturation and alpha. For
    // example, lightness 0.6 with amount 0.2 gives 0.4, and lightness 0.1 gives 0. The result is
    // converted back to RGB.
    const QColor hsl = colour.toHsl();
    const double lightness = qBound(0.0, hsl.lightnessF() - amount, 1.0);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

// ---- _BlockDivider ----------------------------------------------------------

_BlockDivider::_BlockDivider(QWidget *parent) : QWidget(parent)
{
    // A one-pixel strip that stretches across the width it is given.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void _BlockDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // draw takes a top and a width, so the same line can also be painted at an offset by another
    // painter.
    draw(p, 0, width());
}

void _BlockDivider::draw(QPainter &painter, int top, int width)
{
    // save and restore keep the antialiasing hint from leaking into a caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a logical pixel: a hairline on a high-density screen, a faint
    // line on a plain one.
    painter.fillRect(QRectF(0, top, width, 0.5), withAlpha(Theme::scheme().outlineVariant, 0.5));
    painter.restore();
}

// ---- _SectionBlock ----------------------------------------------------------

QColor _SectionBlock::headerColour(const _BlockStyle &style, bool dark)
{
    // In a dark theme the header is the accent at 18% alpha; in a light theme it is the style's
    // own lightHeader.
    return dark ? withAlpha(style.accent, 0.18) : style.lightHeader;
}

QColor _SectionBlock::titleColour(const _BlockStyle &style, bool dark)
{
    // In a dark theme the title is the accent at 90% alpha; in a light theme it is the accent with
    // lightness lowered by 0.15.
    return dark ? withAlpha(style.accent, 0.9) : _darken(style.accent, 0.15);
}

_SectionBlock::_SectionBlock(const _BlockStyle &style, const QString &title, const QString &subtitle,
                             const QString &note, QWidget *trailing, QWidget *parent)
    : QFrame(parent), m_trailing(trailing)
{
    const ColorScheme &cs = Theme::scheme();
    const bool dark = Theme::isDark();
    const QColor titleColor = titleColour(style, dark);
    setObjectName(QStringLiteral("sectionBlock"));
    // The frame has a 1px border and a 16px radius; the header's top corners use 15px so they fit
    // inside that border.
    setStyleSheet(
        QStringLiteral("#sectionBlock { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       " #blockHeader { background: %3; border-top-left-radius: 15px;"
                       " border-top-right-radius: 15px; }")
            .arg(cs.surface.name(), rgba(withAlpha(cs.outlineVariant, 0.7)), rgba(headerColour(style, dark))));

    auto *column = new QVBoxLayout(this);
    // The 1px margins keep the header and body inside the frame's border instead of painting over
    // it.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("blockHeader"));
    // Without this attribute a plain QWidget would not paint the #blockHeader background from the
    // style sheet.
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 12, 14, 12);
    headerColumn->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *icon = new PlainLabel(header);
    icon->setPixmap(LineIcon::pixmap(style.icon, titleColor, 20, devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QHBoxLayout;
    texts->setSpacing(8);
    m_title = new PlainLabel(title, header);
    m_title->setObjectName(QStringLiteral("blockTitle"));
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(rgba(titleColor)));
    texts->addWidget(m_title);
    m_subtitle = new PlainLabel(subtitle, header);
    m_subtitle->setObjectName(QStringLiteral("blockSubtitle"));
    m_subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(rgba(withAlpha(titleColor, titleColor.alphaF() * 0.55))));
    texts->addWidget(m_subtitle, 0, Qt::AlignBottom);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    if (trailing) {
        // Reparented into the header, so it is laid out and destroyed with it.
        trailing->setParent(header);
        top->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    headerColumn->addLayout(top);
    // Without a note there is no note row, and note() returns an empty string because it checks
    // m_note.
    if (!note.isEmpty()) {
        auto *noteRow = new QHBoxLayout;
        noteRow->setSpacing(6);
        // Slightly stronger than the subtitle: 0.7 of the title's alpha, used for both the icon
        // and the text.
        const QColor noteColour = withAlpha(titleColor, titleColor.alphaF() * 0.7);
        auto *info = new PlainLabel(header);
        info->setPixmap(LineIcon::pixmap(LineIconKind::info, noteColour, 14, devicePixelRatioF()));
        noteRow->addWidget(info, 0, Qt::AlignVCenter);
        m_note = new PlainLabel(note, header);
        m_note->setObjectName(QStringLiteral("blockNote"));
        m_note->setWordWrap(true);
        m_note->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(noteColour)));
        noteRow->addWidget(m_note, 1);
        headerColumn->addLayout(noteRow);
    }
    column->addWidget(header);

    auto *bodyHost = new QWidget(this);
    m_body = new QVBoxLayout(bodyHost);
    // 4px of padding under the last body row.
    m_body->setContentsMargins(0, 0, 0, 4);
    m_body->setSpacing(0);
    column->addWidget(bodyHost);
}

_BlockDivider *_SectionBlock::addDivider()
{
    // Parented to the body's host widget, the same widget the body rows live in.
    auto *d = new _BlockDivider(m_body->parentWidget());
    m_body->addWidget(d);
    return d;
}

QString _SectionBlock::title() const { return m_title->text(); }
QString _SectionBlock::subtitle() const { return m_subtitle->text(); }
QString _SectionBlock::note() const { return m_note ? m_note->text() : QString(); }

// ---- _SwitchRow -------------------------------------------------------------

_SwitchRow::_SwitchRow(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 14, 12);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new PlainLabel(title, this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_subtitle = new PlainLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_switch = new ToggleSwitch(this);
    // The switch is announced by the row's title.
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Called last, once both labels exist; setDimmed calls it again later.
    applyColours();
}

QString _SwitchRow::title() const { return m_title->text(); }
QString _SwitchRow::subtitle() const { return m_subtitle->text(); }

void _SwitchRow::setSubtitle(const QString &text) { m_subtitle->setText(text); }

void _SwitchRow::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    applyColours();
}

void _SwitchRow::applyColours()
{
    const ColorScheme &cs = Theme::scheme();
    // When dimmed, title and subtitle both drop to 38% opacity; setSubtitle leaves the colours
    // alone.
    const double alpha = m_dimmed ? 0.38 : 1.0;
    m_title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(rgba(withAlpha(cs.onSurface, alpha))));
    m_subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(rgba(withAlpha(cs.onSurfaceVariant, alpha))));
}

// ---- _ElidedLabel -----------------------------------------------------------

_ElidedLabel::_ElidedLabel(QWidget *parent) : PlainLabel(parent)
{
    // The ignored horizontal policy lets the layout shrink the label below its text width, and
    // elide() then fits the text to what is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void _ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    // The tooltip carries the full text, so an elided part can still be read.
    setToolTip(PlainLabel::plainToolTip(text));
    elide();
}

QSize _ElidedLabel::minimumSizeHint() const
{
    // The minimum width is two ellipsis widths, so the label can shrink almost to nothing; the
    // height still follows QLabel.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2, QLabel::minimumSizeHint().height()};
}

void _ElidedLabel::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, then the text is elided again for the new width.
    QLabel::resizeEvent(event);
    elide();
}

void _ElidedLabel::elide()
{
    // The text is elided from m_full, not from the current text, so widening the label brings the
    // cut characters back. qMax keeps the width from going negative.
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, contentsRect().width())));
}

// ---- _NoteLine --------------------------------------------------------------

_NoteLine::_NoteLine(LineIconKind icon, const QString &text, const QColor &colour, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 14, 10);
    row->setSpacing(8);
    m_icon = new PlainLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text = new PlainLabel(this);
    m_text->setWordWrap(true);
    m_text->setObjectName(QStringLiteral("noteText"));
    row->addWidget(m_text, 1);
    setContent(icon, text, colour);
}

QString _NoteLine::text() const { return m_text->text(); }

void _NoteLine::setContent(LineIconKind icon, const QString &text, const QColor &colour)
{
    // The 15px icon is drawn in the same colour as the text; calling setContent again changes the
    // icon, text and colour together.
    m_icon->setPixmap(LineIcon::pixmap(icon, colour, 15, devicePixelRatioF()));
    m_text->setText(text);
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(colour)));
}
