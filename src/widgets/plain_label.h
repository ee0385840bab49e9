#pragma once

#include <QLabel>

// The project's label. It shows its text as written (Qt::PlainText), so a
// panel message, a node name or a log line such as "<b>x</b>" or
// "<img src=...>" reads literally instead of being drawn as rich text. A
// screen that really shows markup sets Qt::RichText itself, on purpose.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);

    // A tooltip that shows `text` literally: tooltips take markup-looking
    // text as rich text, so such text is escaped into a paragraph.
    static QString plainToolTip(const QString &text);
};
