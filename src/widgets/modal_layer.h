#pragma once

#include "platform/async/one_shot.h"

#include <QColor>
#include <QPointer>
#include <QRegion>
#include <QVariant>
#include <QWidget>

// What the bottom sheet and the centred dialog share: a layer over the whole
// top-level window, its barrier painted in one colour, that takes every
// click meant for the screens underneath, follows the window's size and
// closes once with a result. A tap on the barrier or Escape closes it with
// no result (an invalid QVariant) when it is dismissible.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    // Idempotent: the first call hides the layer, emits closed() and
    // delivers the result; the layer is deleted on a later turn.
    void close(const QVariant &result = {});
    OneShot<QVariant> result() const { return m_result; }
    bool isClosing() const { return m_closing; }

    ~ModalLayer() override;

    // Closes, with no result, every layer on `area`'s window that was opened
    // from a widget inside `area`, and the layers those opened: a screen
    // that leaves takes its sheets and dialogs with it.
    static void closeOpenedFrom(QWidget *area);

    // The part of the window, in the layer's coordinates, where nothing of
    // the screens beneath can be seen (an opaque card): a ticking text there
    // need not be repainted. None by default.
    virtual QRegion hiddenBeneath() const { return {}; }
    // Whether `widget`, on a screen under some layer of its window, lies
    // wholly where a layer hides it.
    static bool hidesWholly(const QWidget *widget);

Q_SIGNALS:
    void closed(const QVariant &result);

protected:
    ModalLayer(QWidget *window, const QColor &barrier, bool dismissible);

    // The widget whose action opened the layer.
    void setOpener(QWidget *opener) { m_opener = opener; }
    // The window changed its size; the layer covers it again already.
    virtual void windowResized() = 0;
    // The layer of type T that holds `inside`, or nullptr.
    template <typename T> static T *enclosing(QWidget *inside)
    {
        for (QWidget *w = inside; w; w = w->parentWidget()) {
            if (auto *layer = qobject_cast<T *>(w))
                return layer;
        }
        return nullptr;
    }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor m_barrier;
    bool m_dismissible;
    OneShot<QVariant> m_result;
    QPointer<QWidget> m_opener;
    bool m_closing = false;
};
