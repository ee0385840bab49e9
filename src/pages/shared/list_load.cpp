/*
 * Replaces a scroll area's body and deletes the old one on a later event loop pass.
 */
#include "pages/shared/list_load.h"

#include <QScrollArea>

void swapScrollBody(QScrollArea *scroll, QWidget *body)
{
    QWidget *old = scroll->takeWidget();
    scroll->setWidget(body);
    if (old)
        old->deleteLater();
}
