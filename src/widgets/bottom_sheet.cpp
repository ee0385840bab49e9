/*
 * Shows content in a panel at the bottom of a modal layer that covers the window. layoutPanel
 * derives the panel's geometry from the window's height, the options, the slide animation's value
 * and the drag offset, and it runs again after every animation tick, window resize, drag move and,
 * with fitContent, content layout request. The panel's mouse handlers feed setDragOffset during a
 * drag and finishDrag on release. finishDrag either snaps the sheet back, stores a new resting
 * height for a resizable sheet, or closes it. open shows the sheet and starts the slide; exec
 * waits for the result handle to settle.
 */
#include "widgets/bottom_sheet.h"

#include "widgets/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 640;
constexpr int kCornerRadius = 28;
// For example, a fixed sheet 400 px tall closes when it is released more than 100 px below its
// resting place.
constexpr double kCloseDragShare = 0.25; // of the panel's height
} // namespace

// The visible sheet: rounded top corners, the drag handle, the content. Mouse
// presses that the content does not take start a drag.
class _SheetPanel : public QWidget {
public:
    _SheetPanel(BottomSheet *sheet) : QWidget(sheet), m_sheet(sheet)
    {
        auto *layout = new QVBoxLayout(this);
        // With the handle, content starts at 34 px: the handle's 22 px top offset, its 4 px height
        // and an 8 px gap. Without the handle, half the corner radius (14 px) keeps the content
        // clear of the curve.
        layout->setContentsMargins(0, sheet->options().showDragHandle ? 22 + 4 + 8 : kCornerRadius / 2, 0, 0);
        layout->setSpacing(0);
    }
    QVBoxLayout *box() const { return static_cast<QVBoxLayout *>(layout()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &cs = Theme::scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        path.moveTo(r.bottomLeft());
        path.lineTo(r.left(), r.top() + kCornerRadius);
        // Using the corner point as the control point rounds the top corners; the bottom edge
        // stays square.
        path.quadTo(r.topLeft(), QPointF(r.left() + kCornerRadius, r.top()));
        path.lineTo(r.right() - kCornerRadius, r.top());
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + kCornerRadius));
        path.lineTo(r.bottomRight());
        path.closeSubpath();
        p.fillPath(path, cs.surface);
        if (m_sheet->options().showDragHandle) {
            QColor handle = cs.onSurfaceVariant;
            handle.setAlphaF(0.4);
            p.setPen(Qt::NoPen);
            p.setBrush(handle);
            p.drawRoundedRect(QRectF((width() - 32) / 2.0, 22, 32, 4), 2, 2);
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // The global y is recorded because the panel itself moves while being dragged, which would
        // shift local coordinates under the pointer.
        m_pressY = e->globalPosition().y();
        m_dragging = m_sheet->options().dragToClose;
        // Accepted even when dragging is off, so the press stops here instead of propagating to
        // the sheet layer behind the panel.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_dragging)
            m_sheet->setDragOffset(int(e->globalPosition().y() - m_pressY));
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (m_dragging)
            m_sheet->finishDrag();
        m_dragging = false;
    }

private:
    BottomSheet *m_sheet;
    double m_pressY = 0;
    bool m_dragging = false;
};

BottomSheet::BottomSheet(QWidget *window, QWidget *content, SheetOptions options)
    : ModalLayer(window, QColor(0, 0, 0, 138), options.closeOnOutsideTap), m_options(options), m_content(content),
      m_panel(nullptr)
{
    // heightFraction is kept within 0.05 to 1 of the window's height.
    m_options.heightFraction = qBound(0.05, m_options.heightFraction, 1.0);
    // A sheet is resizable only when maxFraction exceeds heightFraction; minFraction is then
    // clamped up to at least 0.05 and down to at most heightFraction. Otherwise both are zeroed,
    // which is the marker resizable() tests.
    if (m_options.maxFraction > m_options.heightFraction) {
        m_options.maxFraction = qMin(1.0, m_options.maxFraction);
        m_options.minFraction = qBound(0.05, m_options.minFraction, m_options.heightFraction);
    } else {
        m_options.maxFraction = m_options.minFraction = 0;
    }
    m_fraction = m_options.heightFraction;
    m_panel = new _SheetPanel(this);
    if (content)
        m_panel->box()->addWidget(content);
    // Runs from 1, hidden below the window, to 0, fully open; open() starts it.
    m_slide.setStartValue(1.0);
    m_slide.setEndValue(0.0);
    m_slide.setDuration(kOpenMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this] { layoutPanel(); });
    if (m_options.fitContent)
        m_panel->installEventFilter(this); // content that grows or shrinks resizes the sheet
    layoutPanel();
}

BottomSheet *BottomSheet::open(QWidget *from, QWidget *content, SheetOptions options)
{
    // The sheet covers the opener's top-level window, not the opener itself.
    auto *sheet = new BottomSheet(from->window(), content, options);
    sheet->setOpener(from);
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    sheet->m_slide.start();
    return sheet;
}

QCoro::Task<QVariant> BottomSheet::exec(QWidget *from, QWidget *content, SheetOptions options)
{
    // The result handle is copied out at once, so the coroutine awaits the handle and not the
    // sheet.
    const OneShot<QVariant> result = open(from, content, options)->result();
    co_return co_await result;
}

BottomSheet *BottomSheet::of(QWidget *inside) { return enclosing<BottomSheet>(inside); }

QWidget *BottomSheet::panel() const { return m_panel; }

bool BottomSheet::resizable() const { return m_options.maxFraction > 0; }

int BottomSheet::panelHeight() const
{
    if (resizable()) {
        // Dragging changes the height itself, up to the largest allowed.
        const int h = qRound(height() * m_fraction) - m_dragOffset;
        return qBound(0, h, int(height() * m_options.maxFraction));
    }
    const int most = int(height() * m_options.heightFraction);
    // A fixed sheet is heightFraction of the window; with fitContent it is the layout's size hint
    // when that is smaller.
    if (!m_options.fitContent)
        return most;
    const int needed = m_panel->layout()->sizeHint().height();
    return qMin(most, needed);
}

void BottomSheet::layoutPanel()
{
    const int h = panelHeight();
    const int w = qMin(width(), kMaxWidth);
    // An invalid animation value counts as fully shown. A value of 0.4 with a 300 px panel places
    // it 120 px below its resting place.
    const double hidden = m_slide.currentValue().isValid() ? m_slide.currentValue().toDouble() : 0.0;
    // A fixed sheet moves down by the drag offset, while a resizable one already took the offset
    // into its height in panelHeight.
    const int y = height() - h + int(hidden * h) + (resizable() ? 0 : m_dragOffset);
    m_panel->setGeometry((width() - w) / 2, y, w, h);
}

void BottomSheet::setDragOffset(int offset)
{
    // Only a resizable sheet follows a drag upwards.
    m_dragOffset = resizable() ? offset : qMax(0, offset);
    layoutPanel();
}

void BottomSheet::finishDrag()
{
    if (resizable()) {
        const int h = panelHeight();
        const int least = int(height() * m_options.minFraction);
        // Closes below three quarters of the smallest height: with an 800 px window and a
        // minFraction of 0.3, the least height is 240 and the sheet closes below 180 px.
        if (h < least - least * kCloseDragShare) {
            close();
            return;
        }
        // The dragged height becomes the new resting fraction within the allowed range; resetting
        // the offset then places the panel at that height.
        m_fraction = qBound(m_options.minFraction, double(h) / qMax(1, height()), m_options.maxFraction);
        setDragOffset(0);
        return;
    }
    // A fixed sheet closes when dragged down more than a quarter of its height; otherwise it
    // springs back.
    if (m_dragOffset > panelHeight() * kCloseDragShare) {
        close();
        return;
    }
    setDragOffset(0);
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Queued so that layoutPanel runs after this event has been handled, reading the panel
    // layout's size hint afterwards.
    if (watched == m_panel && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(
            this, [this] { layoutPanel(); }, Qt::QueuedConnection);
    return ModalLayer::eventFilter(watched, event);
}
