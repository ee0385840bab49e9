#pragma once

#include "widgets/modal_layer.h"

#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <qcoro/qcorotask.h>

class _SheetPanel;

struct SheetOptions {
    double heightFraction = 0.5; // of the window's height
    bool dragToClose = true;     // dragging the sheet down far enough closes it
    bool showDragHandle = true;
    bool closeOnOutsideTap = true; // a tap on the dimmed area closes it, with no result
    bool fitContent = false;       // as tall as the content needs, heightFraction at most
    // A resizable sheet: with maxFraction above heightFraction the user drags
    // the sheet's height anywhere between minFraction and maxFraction (it
    // opens at heightFraction); dragged well below minFraction it closes.
    double minFraction = 0;
    double maxFraction = 0;
};

// A modal sheet rising from the bottom of the window over a dimmed backdrop.
// It covers the whole top-level window, so it outlives nothing but the window.
// Closing by a tap outside, by dragging or by Escape gives no result (an
// invalid QVariant); the content closes it with a result through
// BottomSheet::of(this)->close(value).
//
//     QVariant picked = co_await BottomSheet::exec(this, new NodeSheet(...), {0.67});
//     if (!guard || !picked.isValid()) co_return;
class BottomSheet : public ModalLayer {
    Q_OBJECT
public:
    static constexpr int kOpenMs = 250;

    // Shows `content` (reparented into the sheet) and returns at once.
    static BottomSheet *open(QWidget *from, QWidget *content, SheetOptions options = {});
    // Shows `content` and resumes with the result once the sheet is closed.
    static QCoro::Task<QVariant> exec(QWidget *from, QWidget *content, SheetOptions options = {});
    // The sheet holding `inside`, or nullptr.
    static BottomSheet *of(QWidget *inside);

    QWidget *content() const { return m_content; }
    QWidget *panel() const;
    const SheetOptions &options() const { return m_options; }
    // Places the panel again (content whose height changed calls this).
    void relayout() { layoutPanel(); }

protected:
    void windowResized() override { layoutPanel(); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class _SheetPanel;
    BottomSheet(QWidget *window, QWidget *content, SheetOptions options);
    void layoutPanel();
    void setDragOffset(int offset);
    void finishDrag();
    int panelHeight() const;
    bool resizable() const;

    SheetOptions m_options;
    QPointer<QWidget> m_content;
    _SheetPanel *m_panel;
    QVariantAnimation m_slide; // 1 = fully hidden below, 0 = fully open
    int m_dragOffset = 0;
    double m_fraction = 0; // the height the sheet rests at, of the window's
};
