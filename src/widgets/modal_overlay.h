#pragma once

#include "widgets/modal_layer.h"

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QSize>

struct OverlayOptions {
    QColor barrier = QColor(0, 0, 0, 138); // black at 54 %
    bool dismissible = true;               // a tap on the barrier and Escape close it, with no result
    QSize maxSize = QSize(560, 16777215);  // the panel's largest size
    QMargins margins = QMargins(40, 24, 40, 24); // least room between the panel and the window's edges
    int cornerRadius = 28;                 // of the soft shadow drawn under the panel
    bool shadow = true;
    double blurSigma = 0;                  // > 0: backdrop() holds what lies behind, blurred
};

// A modal dialog inside the top-level window: a barrier over everything the
// window shows, and the panel centred on it, as tall as its content wants
// within the room the options leave. Like BottomSheet it covers the whole
// window and takes every click and key while it is up; Tab stays among the
// panel's controls. Closing by the barrier or Escape (when dismissible)
// gives no result (an invalid QVariant); the panel closes it with a result
// through ModalOverlay::of(this)->close(value).
//
//     auto *overlay = ModalOverlay::open(this, new SomeDialog(...), options);
//     QVariant answer = co_await overlay->result();
class ModalOverlay : public ModalLayer {
    Q_OBJECT
public:
    static ModalOverlay *open(QWidget *from, QWidget *panel, OverlayOptions options = {});
    static ModalOverlay *of(QWidget *inside);

    QWidget *panel() const { return m_panel; }
    const OverlayOptions &options() const { return m_options; }
    // What the window showed behind this overlay when it opened (and after
    // each resize), blurred; in this overlay's coordinates. Null without blur.
    const QPixmap &backdrop() const { return m_backdrop; }
    // Places the panel again (a panel whose height changed calls this).
    void relayout();

protected:
    void windowResized() override;
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    ModalOverlay(QWidget *window, QWidget *panel, OverlayOptions options);
    void grabBackdrop();

    OverlayOptions m_options;
    QPointer<QWidget> m_panel;
    QPixmap m_backdrop;
};
