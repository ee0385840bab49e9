/*
 * Collects the texts shown in a page's scrolled body by walking the widget inside its scroll area.
 * Labels come first in findChildren order, then button texts when asked for. Each page's overload
 * picks a Reading that decides whether hidden labels count and whether buttons without text are
 * listed.
 */
#include "support/gui_body_texts.h"

#include "pages/backpack/backpack_page.h"
#include "pages/order/order_page.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_list_page.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

struct Reading {
    bool visibleOnly = false;  // labels hidden in the body are left out
    bool buttons = false;      // button texts follow the labels
    bool emptyButtons = false; // ... including buttons without a text
};

// A missing scroll area, or one with no widget set, yields an empty list.
QStringList read(const QScrollArea *scroll, Reading how)
{
    QStringList out;
    const QWidget *host = scroll ? scroll->widget() : nullptr;
    if (!host)
        return out;
    for (const QLabel *l : host->findChildren<QLabel *>()) {
        if (how.visibleOnly && !l->isVisibleTo(host))
            continue;
        // Labels with no text are never listed, whatever the Reading says.
        if (!l->text().isEmpty())
            out << l->text();
    }
    if (how.buttons) {
        for (const QPushButton *b : host->findChildren<QPushButton *>()) {
            if (how.emptyButtons || !b->text().isEmpty())
                out << b->text();
        }
    }
    return out;
}

} // namespace

// Buttons count, but only those with a text; hidden labels stay in.
QStringList bodyTexts(const OrderPage *page) { return read(page->scrollArea(), {.buttons = true}); }

QStringList bodyTexts(const BackpackPage *page) { return read(page->scrollArea(), {}); }

QStringList bodyTexts(const TicketListPage *page)
{
    return read(page->scrollArea(), {.visibleOnly = true, .buttons = true, .emptyButtons = true});
}

QStringList bodyTexts(const TicketDetailPage *page)
{
    return read(page->messageList(), {.visibleOnly = true, .buttons = true, .emptyButtons = true});
}
