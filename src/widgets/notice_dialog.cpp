/*
 * Builds the announcement panel and shows it through OverlayDialog. _DialogSurface paints a
 * rounded, translucent surface over its own piece of the overlay's blurred backdrop. _NoticeDialog
 * lays out the header, a divider, an optional read-only body and the confirm button, and reports
 * its height through heightForWidth. showNoticeDialog wires both buttons to one shared close
 * routine, opens the overlay with options matching the surface, and returns the overlay's result.
 */
#include "widgets/notice_dialog.h"

#include "widgets/line_icon.h"
#include "widgets/overlay_dialog.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kPadding = 20;
constexpr int kGap = 14;

// Returns the colour with its alpha set, in the #AARRGGBB form, for use in a style sheet.
QString rgba(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c.name(QColor::HexArgb);
}

} // namespace

// "公告" on the primary container's colours.
class _Badge : public PlainLabel {
public:
    explicit _Badge(QWidget *parent) : PlainLabel(QStringLiteral("公告"), parent)
    {
        const ColorScheme &cs = Theme::scheme();
        setObjectName(QStringLiteral("noticeBadge"));
        setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;"
                                     " font-size: 12px; font-weight: 600;")
                          .arg(cs.primaryContainer.name(), cs.onPrimaryContainer.name()));
        // A fixed size policy keeps the badge at its hint, so the title gets the header's stretch.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

// The close icon with the tooltip "关闭".
class _CloseButton : public QToolButton {
public:
    _CloseButton(std::function<void()> onPressed, QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("noticeClose"));
        setIcon(LineIcon::icon(LineIconKind::close, Theme::scheme().onSurfaceVariant, 20));
        setIconSize(QSize(20, 20));
        setToolTip(QStringLiteral("关闭"));
        setAccessibleName(QStringLiteral("关闭"));
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        QObject::connect(this, &QToolButton::clicked, this, [onPressed] { onPressed(); });
    }
};

// ---- _DialogSurface ---------------------------------------------------------

_DialogSurface::_DialogSurface(bool dark, QWidget *parent) : QFrame(parent), m_dark(dark)
{
    // Asks for no background fill, which leaves the corners outside the rounded shape to what lies
    // beneath.
    setAttribute(Qt::WA_TranslucentBackground);
}

void _DialogSurface::paintEvent(QPaintEvent *)
{
    const ColorScheme &cs = Theme::scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel border's stroke wholly inside the widget rather than
    // half outside it.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _NoticeDialog::kRadius, _NoticeDialog::kRadius);
    if (OverlayDialog *overlay = OverlayDialog::of(this); overlay && !overlay->backdrop().isNull()) {
        const QPixmap &backdrop = overlay->backdrop();
        const qreal dpr = backdrop.devicePixelRatio();
        const QPoint at = mapTo(overlay, QPoint(0, 0));
        p.save();
        p.setClipPath(shape);
        // The backdrop is in overlay coordinates and device pixels, so the source rectangle is
        // this widget's position and size times the ratio. At (140, 52) with ratio 2, it starts at
        // (280, 104) and is twice as wide and tall.
        p.drawPixmap(QRectF(rect()), backdrop, QRectF(at.x() * dpr, at.y() * dpr, width() * dpr, height() * dpr));
        p.restore();
    }
    QColor surface = cs.surface;
    surface.setAlphaF(m_dark ? 0.90 : 0.95);
    p.fillPath(shape, surface);
    QColor border = cs.outlineVariant;
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    p.drawPath(shape);
}

// ---- _NoticeDialog ----------------------------------------------------------

_NoticeDialog::_NoticeDialog(const Notice &notice, std::function<void()> onClose, QWidget *parent)
    : _DialogSurface(Theme::isDark(), parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("noticeDialog"));
    const ColorScheme &cs = Theme::scheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding - 4, kPadding, kPadding);
    column->setSpacing(kGap);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new _Badge(this), 0, Qt::AlignVCenter);
    m_title = new PlainLabel(notice.title, this);
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(cs.onSurface.name()));
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    // The close icon and the confirm button call the same m_onClose, which showNoticeDialog makes
    // act only once.
    m_close = new _CloseButton([this] { m_onClose(); }, this);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(cs.outlineVariant, 0.7)));
    column->addWidget(divider);

    const QString text = _stripHtml(notice.content);
    if (!text.isEmpty()) {
        m_body = new QTextEdit(this);
        m_body->setObjectName(QStringLiteral("noticeBody"));
        m_body->setReadOnly(true);
        m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_body->setFrameShape(QFrame::NoFrame);
        m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_body->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; font-size: 14px; }")
                                  .arg(cs.onSurfaceVariant.name()));
        m_body->viewport()->setAutoFillBackground(false);
        m_body->setPlainText(text);
        // Line height 1.75 for every paragraph.
        QTextCursor cursor(m_body->document());
        // The block format is merged after setPlainText, which builds the blocks. Selecting the
        // whole document reaches each of them.
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setLineHeight(175, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(block);
        // With no document margin, the text lines up with the divider, and heightForWidth's
        // document height has no padding added.
        m_body->document()->setDocumentMargin(0);
        column->addWidget(m_body, 1);
    }

    m_ok = new QPushButton(QStringLiteral("我知道了"), this);
    m_ok->setObjectName(QStringLiteral("noticeOk"));
    m_ok->setFixedHeight(kButtonHeight);
    m_ok->setCursor(Qt::PointingHandCursor);
    m_ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                       " font-size: 15px; font-weight: 600; }"
                                       "QPushButton:hover { background: %3; }")
                            .arg(cs.primary.name(), cs.onPrimary.name(), cs.primary.lighter(110).name()));
    connect(m_ok, &QPushButton::clicked, this, [this] { m_onClose(); });
    column->addWidget(m_ok);
}

QString _NoticeDialog::titleText() const { return m_title->text(); }

int _NoticeDialog::heightForWidth(int width) const
{
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    int h = m.top() + m.bottom();
    // Subtracts the header's two 10-pixel gaps, a further 36 and the close button. qMax(40, …)
    // keeps the title wrapping at no less than 40 pixels, and the row is as tall as the taller of
    // title and close button.
    const int titleWidth = inner - 10 * 2 - 36 - m_close->sizeHint().width();
    h += qMax(m_close->sizeHint().height(), m_title->heightForWidth(qMax(40, titleWidth)));
    h += kGap + 1 + kGap;
    if (m_body) {
        QTextDocument *doc = m_body->document();
        // Setting the text width lays the body out at the inner width, so the document height is
        // that of the wrapped text. Another 4 pixels and a gap follow it.
        doc->setTextWidth(inner);
        h += int(doc->size().height()) + 4 + kGap;
    }
    h += kButtonHeight;
    // Example at width 520: margins 20, 16, 20 and 20 give inner 480 and h = 36. A 26-pixel header
    // row, 29 for the divider and the 46-pixel button then make 137 with no body.
    return h;
}

QString _NoticeDialog::_stripHtml(const QString &html)
{
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression br(QStringLiteral("<br\\s*/?>"), ci);
    static const QRegularExpression li(QStringLiteral("<li[^>]*>"), ci);
    static const QRegularExpression liEnd(QStringLiteral("</li>"), ci);
    static const QRegularExpression p(QStringLiteral("<p[^>]*>"), ci);
    static const QRegularExpression pEnd(QStringLiteral("</p>"), ci);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blankRun(QStringLiteral("\\n{3,}"));
    QString s = html;
    // Order matters: line breaks, list items and paragraphs become newlines and bullets before the
    // catch-all tag pattern deletes what is left. "<p>A<br/>B</p><ul><li>x</li></ul>" becomes
    // "A\nB\n<ul>• x\n</ul>", then "A\nB\n• x\n", and trimmed() gives "A\nB\n• x".
    s.replace(br, QStringLiteral("\n"));
    s.replace(li, QStringLiteral("• "));
    s.replace(liEnd, QStringLiteral("\n"));
    s.remove(p);
    s.replace(pEnd, QStringLiteral("\n"));
    s.remove(tag);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Three or more newlines in a row shrink to two, so at most one blank line separates
    // paragraphs. Input that is all tags or whitespace comes out empty, and the constructor then
    // leaves the body out.
    s.replace(blankRun, QStringLiteral("\n\n"));
    return s.trimmed();
}

// ---- showNoticeDialog -------------------------------------------------------

OneShot<QVariant> showNoticeDialog(QWidget *context, const Notice &notice, std::function<void()> onDismiss)
{
    // However the buttons are pressed, and however fast, only the first
    // press closes and dismisses.
    auto closing = std::make_shared<bool>(false);
    // The dialog is made before the overlay, so the close routine reaches the overlay through this
    // shared QPointer, filled after open(). It reads null once the overlay is destroyed.
    auto overlayRef = std::make_shared<QPointer<OverlayDialog>>();
    auto onClose = [closing, overlayRef, onDismiss] {
        if (*closing)
            return;
        *closing = true;
        // Closing comes first, so onDismiss runs with the overlay already hidden and its result
        // delivered.
        if (*overlayRef)
            (*overlayRef)->close();
        if (onDismiss)
            onDismiss();
    };
    auto *dialog = new _NoticeDialog(notice, onClose);
    OverlayOptions options;
    options.barrier = QColor(0, 0, 0, 115); // black at 45 %
    // Not dismissible: the barrier and Escape do nothing, so the two buttons are the only way to
    // close.
    options.dismissible = false;
    options.maxSize = QSize(_NoticeDialog::kMaxWidth, _NoticeDialog::kMaxHeight);
    options.margins =
        QMargins(_NoticeDialog::kSideGap, _NoticeDialog::kTopGap, _NoticeDialog::kSideGap, _NoticeDialog::kTopGap);
    options.card = false; // the dialog draws its own translucent surface
    options.cornerRadius = _NoticeDialog::kRadius;
    // A blur above zero makes OverlayDialog grab a backdrop. The surface paints that backdrop, and
    // with contentOverBackdrop it lets hiddenBeneath report the surface's area.
    options.blurSigma = 24;
    // Its surface is drawn over the still backdrop: nothing live shows through.
    options.contentOverBackdrop = true;
    OverlayDialog *overlay = OverlayDialog::open(context, dialog, options);
    *overlayRef = overlay;
    return overlay->result();
}
