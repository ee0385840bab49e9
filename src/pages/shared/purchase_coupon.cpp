/*
 * Holds the coupon a plan purchase uses. check() ignores empty input and overlapping calls, marks
 * itself checking, and asks the panel. It keeps the coupon only on success and reports the answer
 * as a snackbar on the screen. It emits changed() when a check starts and when it ends.
 */
#include "pages/shared/purchase_coupon.h"

#include "pages/error_text.h"
#include "pages/shared/store_format.h"
#include "panel/adapters/panel_adapter.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"

#include <QWidget>

PurchaseCoupon::PurchaseCoupon(QWidget *screen) : QObject(screen), m_screen(screen) {}

qint64 PurchaseCoupon::amountDue(qint64 fullPriceFen) const
{
    // Without a coupon the full price is due; StoreFormat::amountDue clamps the discounted price.
    return StoreFormat::amountDue(fullPriceFen, m_coupon ? std::optional<qint64>(m_coupon->value) : std::nullopt);
}

QCoro::Task<void> PurchaseCoupon::check(std::shared_ptr<PanelAdapter> panel, QString code, std::int64_t planId)
{
    code = code.trimmed();
    if (code.isEmpty() || m_checking)
        co_return;
    // The screen that owns this object may be destroyed during the await, so nothing touches
    // members once the guard is lost.
    ScreenGuard guard(this);
    m_checking = true;
    emit changed();
    try {
        const Coupon coupon = co_await panel->checkCoupon(code, planId);
        if (!guard)
            co_return;
        m_coupon = coupon;
        Snackbar::show(m_screen, QStringLiteral("优惠码有效"));
    } catch (...) {
        if (!guard)
            co_return;
        Snackbar::show(m_screen, ErrorText::forStore(std::current_exception()), SnackKind::error);
    }
    m_checking = false;
    emit changed();
}
