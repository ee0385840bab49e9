/*
 * Holds what every full-window modal layer shares: a direct child of the top-level window, sized
 * to its rect, that paints the barrier and takes presses and Escape. An event filter on the window
 * keeps the size in step and hands subclasses windowResized(). close() acts once, guarded by
 * m_closing. The two static helpers walk the window's direct children, which is where every layer
 * is parented.
 */
#include "widgets/modal_layer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ModalLayer::ModalLayer(QWidget *window, const QColor &barrier, bool dismissible)
    : QWidget(window), m_barrier(barrier), m_dismissible(dismissible)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    window->installEventFilter(this);
    setGeometry(window->rect());
}

ModalLayer::~ModalLayer()
{
    // A layer torn down with its window still answers whoever awaits it.
    m_result.deliver(QVariant());
}

void ModalLayer::close(const QVariant &result)
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    Q_EMIT closed(result);
    m_result.deliver(result);
    // Deletion waits for the event loop because close() is reached from this layer's own
    // mousePressEvent and keyPressEvent, which are still running on it.
    deleteLater();
}

void ModalLayer::closeOpenedFrom(QWidget *area)
{
    if (!area || !area->window())
        return;
    QList<QWidget *> leaving{area};
    const auto inLeaving = [&leaving](QWidget *w) {
        for (QWidget *root : leaving) {
            if (w == root || root->isAncestorOf(w))
                return true;
        }
        return false;
    };
    // A layer opened from a closing layer closes too, whatever their order.
    bool found = true;
    // Repeats until a pass adds nothing. Say L1 was opened from inside area, L2 was opened from
    // inside L1, and L2 comes first among the children. The first pass adds only L1, the second
    // adds L2, and the third finds nothing and stops.
    while (found) {
        found = false;
        for (ModalLayer *layer : area->window()->findChildren<ModalLayer *>(Qt::FindDirectChildrenOnly)) {
            if (layer->m_closing || leaving.contains(layer) || !layer->m_opener || !inLeaving(layer->m_opener))
                continue;
            leaving << layer;
            found = true;
        }
    }
    // area itself is the first entry, so it is closed too when it is a layer.
    for (QWidget *w : leaving) {
        if (auto *layer = qobject_cast<ModalLayer *>(w))
            layer->close();
    }
}

bool ModalLayer::hidesWholly(const QWidget *widget)
{
    const QWidget *window = widget->window();
    // The window's child that holds the widget: only layers above it count.
    const QWidget *branch = widget;
    while (branch->parentWidget() && branch->parentWidget() != window)
        branch = branch->parentWidget();
    if (branch == window)
        return false;
    const QObjectList &children = window->children();
    QRegion left(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
    // Children after the branch are stacked above it. If the branch were not found, indexOf's −1
    // makes i start at 0, and i > 0 ends the loop at once.
    for (qsizetype i = children.indexOf(const_cast<QWidget *>(branch)) + 1; i < children.size() && i > 0; ++i) {
        const auto *layer = qobject_cast<const ModalLayer *>(children.at(i));
        if (layer && layer->isVisible())
            left -= layer->hiddenBeneath().translated(layer->pos());
    }
    return left.isEmpty();
}

void ModalLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barrier);
}

void ModalLayer::mousePressEvent(QMouseEvent *event)
{
    // Presses on the content are taken there; what arrives here is outside it.
    event->accept();
    if (m_dismissible)
        close();
}

void ModalLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_dismissible)
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        windowResized();
    }
    return QWidget::eventFilter(watched, event);
}
