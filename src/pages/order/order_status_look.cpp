/*
 * Maps a raw status number to its label, receipt headline, succeeded and payable flags, and chip
 * colours. Each of the four OrderStatus values sets its own headline and colours.
 */
#include "pages/order/order_status_look.h"

OrderStatusLook OrderStatusLook::of(int statusValue)
{
    OrderStatusLook look;
    look.status = OrderStatuses::fromValue(statusValue);
    look.label = OrderStatuses::label(look.status);
    switch (look.status) {
    case OrderStatus::pending:
        look.headline = QStringLiteral("待支付");
        look.payable = true;
        look.tint = QColor(0xFF, 0xED, 0xD5);
        look.ink = QColor(0xC2, 0x41, 0x0C);
        break;
    case OrderStatus::paid:
        look.headline = QStringLiteral("交易成功");
        look.succeeded = true;
        look.tint = QColor(0xDB, 0xEA, 0xFE);
        look.ink = QColor(0x1D, 0x4E, 0xD8);
        break;
    // Cancelled leaves succeeded and payable at their false defaults, so it offers no payment and
    // does not read as a success.
    case OrderStatus::cancelled:
        look.headline = QStringLiteral("交易失败");
        look.tint = QColor(0xE5, 0xE7, 0xEB);
        look.ink = QColor(0x4B, 0x55, 0x63);
        break;
    case OrderStatus::completed:
        look.headline = QStringLiteral("交易成功");
        look.succeeded = true;
        look.tint = QColor(0xDC, 0xFC, 0xE7);
        look.ink = QColor(0x15, 0x80, 0x3D);
        break;
    }
    return look;
}
