/*
 * Centres a panel over the whole window as a ModalLayer. open() builds the overlay on from's
 * window, and the constructor makes the panel its child. open() then snapshots and blurs the
 * window for backdrop(), places the panel, and shows, raises and focuses the overlay.
 * windowResized() repeats the snapshot and the placement on every resize. paintEvent adds a shadow
 * over the barrier, and focusNextPrevChild keeps Tab inside the overlay.
 */
#include "widgets/modal_overlay.h"

#include "widgets/backdrop_blur.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ModalOverlay::ModalOverlay(QWidget *window, QWidget *panel, OverlayOptions options)
    : ModalLayer(window, options.barrier, options.dismissible), m_options(options), m_panel(panel)
{
    if (panel)
        panel->setParent(this);
}

ModalOverlay *ModalOverlay::open(QWidget *from, QWidget *panel, OverlayOptions options)
{
    QWidget *window = from->window();
    auto *overlay = new ModalOverlay(window, panel, options);
    overlay->grabBackdrop();
    overlay->relayout();
    overlay->show();
    overlay->raise();
    if (panel)
        panel->show();
    overlay->setFocus();
    return overlay;
}

ModalOverlay *ModalOverlay::of(QWidget *inside)
{
    return enclosing<ModalOverlay>(inside);
}

void ModalOverlay::relayout()
{
    if (!m_panel)
        return;
    const QMargins &m = m_options.margins;
    // Take an 800 × 600 window with the default options: the room is 720 × 552 and w = min(560,
    // 720) = 560. A panel wanting 300, above its minimum, gets h = 300 at x = 40 + 80 = 120 and y
    // = 24 + 126 = 150.
    const int roomW = qMax(0, width() - m.left() - m.right());
    const int roomH = qMax(0, height() - m.top() - m.bottom());
    const int w = qMin(m_options.maxSize.width(), roomW);
    const int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w) : m_panel->sizeHint().height();
    const int h = std::min({m_options.maxSize.height(), roomH, qMax(wanted, m_panel->minimumSizeHint().height())});
    m_panel->setGeometry(m.left() + (roomW - w) / 2, m.top() + (roomH - h) / 2, w, h);
    update();
}

void ModalOverlay::grabBackdrop()
{
    m_backdrop = QPixmap();
    QWidget *window = parentWidget();
    if (m_options.blurSigma <= 0 || !window || window->size().isEmpty())
        return;
    // The image is in device pixels and the sigma is scaled by the same ratio, so the blur looks
    // the same in logical pixels on any screen.
    const qreal dpr = window->devicePixelRatioF();
    QImage picture(window->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(window->palette().color(QPalette::Window));
    {
        QPainter p(&picture);
        // Every other layer of the window, bottom to top, without this one.
        for (QObject *child : window->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w == this || !w->isVisible() || w->isWindow())
                continue;
            w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    m_backdrop = QPixmap::fromImage(gaussianBlurred(picture, m_options.blurSigma * dpr));
}

void ModalOverlay::paintEvent(QPaintEvent *event)
{
    ModalLayer::paintEvent(event);
    QPainter p(this);
    if (m_options.shadow && m_panel) {
        // A soft shadow: rings that fade outwards, a little lower than the panel.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r = QRectF(m_panel->geometry()).translated(0, 6);
        // Each ring is one unit larger and filled at alpha 5. The rings overlap, so points inside
        // all twelve get twelve layers and the outermost band gets one, which makes the fade.
        for (int i = 1; i <= 12; ++i) {
            QPainterPath ring;
            ring.addRoundedRect(r.adjusted(-i, -i, i, i), m_options.cornerRadius + i, m_options.cornerRadius + i);
            p.fillPath(ring, QColor(0, 0, 0, 5));
        }
    }
}

void ModalOverlay::windowResized()
{
    grabBackdrop();
    relayout();
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab walks the panel's controls round and round, never out of it.
    QWidget *start = focusWidget() ? focusWidget() : this;
    QWidget *w = start;
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Returning true even when no control qualifies keeps Qt from moving focus outside. The guard
    // caps the walk at 1000 steps.
    return true;
}
