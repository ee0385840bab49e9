#pragma once

#include "widgets/plain_label.h"

#include <QFont>

// A one-line label whose text changes often (a clock, a rate). Its size is
// fixed to what the text needs with every digit counted at the widest digit's
// width, so a new second or a new figure of the same shape repaints the label
// alone: a label whose size may change asks every layout up to the window to
// run again on each new text. A text of another shape (another unit, one more
// digit) or a new font refits the size; a text of the shape last fitted, in
// the same font, is not measured again. Wholly under a dialog's opaque card
// (see ModalLayer::hiddenBeneath) a new text is not repainted.
class TickerLabel : public PlainLabel {
    Q_OBJECT
public:
    explicit TickerLabel(QWidget *parent = nullptr);

    // Shows `text`, resizing only when its shape needs another size.
    void showText(const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fit();

    // The font and the widest digit in it, and the shape last fitted with
    // the margins it was fitted with.
    QFont m_font;
    QChar m_widest;
    QString m_fitted;
    QMargins m_fittedMargins;
    int m_fittedMargin = 0;
};
