/*
 * Label forcing plain text, and a helper escaping tooltips.
 */
#include "widgets/plain_label.h"

#include <QTextDocument>

PlainLabel::PlainLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString PlainLabel::plainToolTip(const QString &text)
{
    // Text Qt would not take as rich is returned unchanged.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
