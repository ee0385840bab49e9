/*
 * Builds a horizontal layout on the host holding one width-capped column widget, and hands back
 * that column's vertical layout for the caller to fill.
 */
#include "widgets/centred_column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout *centredColumn(QWidget *host, const QMargins &margins, int spacing, int maxWidth)
{
    auto *outer = new QHBoxLayout(host);
    outer->setContentsMargins(margins);
    auto *column = new QWidget(host);
    column->setMaximumWidth(maxWidth);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    outer->addWidget(column);
    return col;
}
