/*
 * Shows the plan backpack: the active plan with its traffic usage, the stand-by plans that can be
 * switched to, and the monthly switch limit. The constructor builds the app bar and a scroll area,
 * then starts _load, which fetches the backpack through the panel adapter with rebuild as its
 * callback. rebuild discards the scroll body and builds a new one from m_load and m_activating on
 * each call, showing a spinner, an error with retry, an empty state, or the content. _activate
 * asks for confirmation, calls the adapter, refreshes the account and reloads, checking a
 * ScreenGuard after each await before touching the page again.
 */
#include "pages/backpack/backpack_page.h"

#include "pages/error_text.h"
#include "pages/shared/store_widgets.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/format/display_name.h"
#include "platform/format/number_format.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/app_bar.h"
#include "widgets/busy_button.h"
#include "widgets/centred_column.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The usage bar's fill between 70% and 90%.
const QColor kOrange(0xF9, 0x73, 0x16);

// `_InfoRow`: the label muted at the left, the value right-aligned.
void infoRow(QVBoxLayout *col, QWidget *parent, const QString &label, const QString &value)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(StoreUi::muted(label, parent, 13));
    QLabel *v = StoreUi::text(value, parent, 13);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The value gets stretch 1, so it takes the rest of the row and its right alignment puts it at
    // the row's end.
    row->addWidget(v, 1);
    col->addLayout(row);
}

// `_SectionHeader`: an icon and a title above a section.
QWidget *sectionHeader(LineIconKind icon, const QString &title, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    // The top margin of 8 separates the header from the card above it.
    row->setContentsMargins(4, 8, 0, 0);
    row->setSpacing(6);
    auto *i = new PlainLabel(w);
    // The icon is tinted with the primary colour and drawn for the widget's device pixel ratio.
    i->setPixmap(LineIcon::pixmap(icon, cs.primary, 18, w->devicePixelRatioF()));
    row->addWidget(i);
    row->addWidget(StoreUi::text(title, w, 15, true), 1);
    return w;
}

QString switchQuestion(const QString &shopName)
{
    return QStringLiteral("确认切换到「") + shopName +
           QStringLiteral("」？\n\n• 当前套餐的剩余天数和流量将被快照保存\n• 每月只可切换一次\n• 切换后立即生效");
}

QWidget *activeCard(const BackpackItem &a, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    QFrame *card = StoreUi::card(parent, QStringLiteral("activeCard"), cs.surface, cs.primary);
    auto *cc = new QVBoxLayout(card);
    cc->setContentsMargins(16, 14, 16, 14);
    cc->setSpacing(8);
    auto *head = new QHBoxLayout;
    QLabel *name = StoreUi::text(DisplayName::clean(a.shopName), card, 16, true);
    name->setWordWrap(true);
    head->addWidget(name, 1);
    QLabel *badge = StoreUi::text(QStringLiteral("激活中"), card, 11, true, QColor(Qt::white));
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 2px 8px;")
                             .arg(StatusColors::green().name()));
    head->addWidget(badge, 0, Qt::AlignTop);
    cc->addLayout(head);
    // A missing expiry shows as permanent, and a missing remaining-day count shows as 0 days.
    infoRow(cc, card, QStringLiteral("到期时间"), a.classExpire.value_or(QStringLiteral("永久")));
    infoRow(cc, card, QStringLiteral("剩余天数"), QString::number(a.remainingDays.value_or(0)) + QStringLiteral(" 天"));
    const BackpackFigures f = BackpackFigures::of(a);
    infoRow(cc, card, QStringLiteral("流量"),
            BackpackPage::_fmtBytes(f.used) + QStringLiteral(" / ") + BackpackPage::_fmtBytes(f.total));
    auto *bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("usageBar"));
    // A range of 0..1000 gives the bar steps of 0.1%; a ratio of 0.456 gives 456.
    bar->setRange(0, 1000);
    bar->setValue(int(std::lround(f.ratio * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    // Above 0.9 the error colour is used, above 0.7 orange, otherwise primary; exactly 0.9 is
    // still orange.
    const QColor fill = f.ratio > 0.9 ? cs.error : f.ratio > 0.7 ? kOrange : cs.primary;
    bar->setProperty("fill", fill);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                           .arg(cs.surfaceVariant.name(), fill.name()));
    cc->addWidget(bar);
    cc->addWidget(StoreUi::muted(QStringLiteral("剩余 ") + BackpackPage::_fmtBytes(f.remaining), card, 12));
    return card;
}

} // namespace

BackpackFigures BackpackFigures::of(const BackpackItem &item)
{
    BackpackFigures f;
    // The total is the item's transferEnable when known, otherwise the plan's own traffic.
    f.total = item.transferEnable.value_or(item.planTraffic);
    f.used = item.usedTraffic.value_or(0);
    // Remaining never drops below 0, and a negative total also gives 0. Example: total 10 GiB and
    // used 12 GiB give remaining 0 and ratio 1.0. A total under 1 gives ratio 0 instead of a
    // division by zero.
    f.remaining = std::clamp<qint64>(f.total - f.used, 0, std::max<qint64>(0, f.total));
    f.ratio = f.total >= 1 ? std::clamp(double(f.used) / double(f.total), 0.0, 1.0) : 0.0;
    return f;
}

QString BackpackPage::_fmtBytes(qint64 bytes)
{
    // No plain byte step: below 1 KiB is still written in KB (512 -> 0.5 KB).
    return NumberFormat::bytesText(bytes, {{10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}});
}

BackpackPage::BackpackPage(Container *container, QWidget *parent)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    setObjectName(QStringLiteral("backpackPage"));
    // A plain QWidget paints a stylesheet background only with WA_StyledBackground. The
    // #backpackPage selector keeps the colour on this widget alone, not on its children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#backpackPage { background: %1; }").arg(Theme::scheme().background.name()));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("套餐背包"), AppBar::Leading::back, this);
    m_refresh = bar->addIconButton(LineIconKind::refresh, QStringLiteral("刷新"), QStringLiteral("refreshButton"));
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { detachTask(_load(), lcUi(), QStringLiteral("[ui] backpack page load")); });
    page->addWidget(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    page->addWidget(m_scroll, 1);
    // The body is built from the initial state before the first load starts.
    rebuild();
    detachTask(_load(), lcUi(), QStringLiteral("[ui] backpack page load"));
}

QCoro::Task<void> BackpackPage::_load()
{
    // m_load receives the state of the getBackpack call, and rebuild is passed in to redraw the
    // page.
    co_await loadList<BackpackResult>(
        this, &m_load, m_container->read(panelAdapterProvider), [](PanelAdapter &panel) { return panel.getBackpack(); },
        [this] { rebuild(); });
}

std::optional<QString> BackpackPage::errorText() const
{
    // The error text appears only while m_load holds an error.
    if (!m_load.error)
        return std::nullopt;
    return ErrorText::plain(m_load.error);
}

QCoro::Task<void> BackpackPage::_activate(BackpackItem item)
{
    // When the last load refuses switching, only a snackbar with the next switch time is shown and
    // no dialog opens. Without a loaded value this check is skipped.
    if (m_load.value && !m_load.value->canSwitch) {
        Snackbar::show(this,
                       QStringLiteral("暂不可切换，下次可切换时间：") + m_load.value->nextSwitch.value_or(QString()),
                       SnackKind::error);
        co_return;
    }
    // While a switch is in progress, further clicks do nothing.
    if (m_activating)
        co_return;
    // guard turns false once the page is gone, so each await below is followed by a check before
    // this is used again.
    ScreenGuard guard(this);
    const QStringList buttons{QStringLiteral("取消"), QStringLiteral("确认切换")};
    const std::optional<int> answer =
        co_await StoreUi::alert(this, QStringLiteral("切换套餐"), switchQuestion(item.shopName), buttons, 1);
    // Cancelling, dismissing without an answer, or losing the page all end here.
    if (!guard || answer != 1)
        co_return;
    // m_activating makes rebuild show the spinner, which removes the switch buttons until the call
    // ends.
    m_activating = true;
    rebuild();
    try {
        co_await m_container->read(panelAdapterProvider)->activateBackpack(item.id);
        if (!guard)
            co_return;
        // Plan, quota and expiry follow on the other screens.
        StoreUi::refreshAccount(m_container);
        Snackbar::show(this, QStringLiteral("套餐切换成功！新套餐已立即生效"));
        // The reload runs while m_activating is still set, so the spinner stays until both the
        // switch and the reload finish.
        co_await _load();
    } catch (...) {
        if (!guard)
            co_return;
        // A failure of either the switch or the reload is shown as an error snackbar, and the page
        // stays open.
        Snackbar::show(this, ErrorText::plain(std::current_exception()), SnackKind::error);
    }
    if (!guard)
        co_return;
    // Both the success and the failure path reach this point, so the spinner clears whenever the
    // page still exists.
    m_activating = false;
    rebuild();
}

void BackpackPage::rebuild()
{
    const ColorScheme &cs = Theme::scheme();
    m_refresh->setEnabled(!m_load.loading);
    // Pointers into the previous body are dropped, because swapScrollBody replaces that body
    // below.
    m_switchButtons.clear();
    m_retry = nullptr;
    auto *host = new QWidget(m_scroll);
    host->setObjectName(QStringLiteral("backpackBody"));
    QVBoxLayout *col = centredColumn(host, QMargins(16, 8, 16, 24), 12);
    // Children go into the centred column's widget, not the host, so they follow the column's
    // width.
    QWidget *column = col->parentWidget();

    // Loading and an ongoing switch take precedence over the error and the content.
    if (m_load.loading || m_activating) {
        col->addStretch(1);
        col->addWidget(new Spinner(36, column), 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (const std::optional<QString> error = errorText()) {
        col->addStretch(1);
        QLabel *text = StoreUi::text(*error, column, 14);
        text->setObjectName(QStringLiteral("errorText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        col->addWidget(text);
        BusyButton *retry = StoreUi::filledButton(QStringLiteral("重试"), column);
        m_retry = retry;
        connect(retry, &QPushButton::clicked, this,
                [this] { detachTask(_load(), lcUi(), QStringLiteral("[ui] backpack page load")); });
        col->addWidget(retry, 0, Qt::AlignHCenter);
        col->addStretch(1);
    } else if (!m_load.value || (!m_load.value->active && m_load.value->standby.isEmpty())) {
        col->addStretch(1);
        auto *box = new PlainLabel(column);
        box->setPixmap(LineIcon::pixmap(LineIconKind::box, cs.onSurfaceVariant, 64, devicePixelRatioF()));
        col->addWidget(box, 0, Qt::AlignCenter);
        QLabel *empty = StoreUi::text(QStringLiteral("背包为空"), column, 16, true);
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty);
        QLabel *hint = StoreUi::muted(QStringLiteral("购买套餐后将显示在此处"), column, 13);
        hint->setAlignment(Qt::AlignCenter);
        col->addWidget(hint);
        col->addStretch(1);
    } else {
        const BackpackResult &r = *m_load.value;
        // The banner needs both a refusal and a next-switch time; without the time, only the
        // disabled buttons show the refusal.
        if (!r.canSwitch && r.nextSwitch) {
            QFrame *banner =
                StoreUi::card(column, QStringLiteral("switchLimitBanner"), cs.errorContainer, cs.errorContainer);
            auto *row = new QHBoxLayout(banner);
            row->setContentsMargins(14, 10, 14, 10);
            row->setSpacing(8);
            auto *info = new PlainLabel(banner);
            info->setPixmap(LineIcon::pixmap(LineIconKind::info, cs.onErrorContainer, 18, devicePixelRatioF()));
            row->addWidget(info, 0, Qt::AlignTop);
            QLabel *t = StoreUi::text(QStringLiteral("本月已切换，下次可切换时间：") + *r.nextSwitch, banner, 13, false,
                                      cs.onErrorContainer);
            t->setWordWrap(true);
            row->addWidget(t, 1);
            col->addWidget(banner);
        }
        if (r.active) {
            col->addWidget(sectionHeader(LineIconKind::bolt, QStringLiteral("当前激活"), column));
            col->addWidget(activeCard(*r.active, column));
        }
        if (!r.standby.isEmpty()) {
            col->addWidget(sectionHeader(
                LineIconKind::box,
                QStringLiteral("背包中（") + QString::number(r.standby.size()) + QStringLiteral("个）"), column));
            for (const BackpackItem &item : r.standby) {
                // `_StandbyCard`
                QFrame *card = StoreUi::card(column, QStringLiteral("standbyCard"));
                auto *cc = new QVBoxLayout(card);
                cc->setContentsMargins(16, 12, 16, 12);
                cc->setSpacing(6);
                auto *head = new QHBoxLayout;
                QLabel *name = StoreUi::text(DisplayName::clean(item.shopName), card, 15, true);
                name->setWordWrap(true);
                head->addWidget(name, 1);
                BusyButton *use = StoreUi::tonalButton(QStringLiteral("切换使用"), card);
                // Buttons are disabled when switching is refused, and _activate checks canSwitch
                // again on its own.
                use->setEnabled(r.canSwitch);
                m_switchButtons << use;
                // item is captured by value, so the click still has its data after the card has
                // been rebuilt.
                connect(use, &QPushButton::clicked, this, [this, item] {
                    detachTask(_activate(item), lcUi(), QStringLiteral("[ui] backpack page activate"));
                });
                head->addWidget(use, 0, Qt::AlignTop);
                cc->addLayout(head);
                infoRow(cc, card, QStringLiteral("套餐时长"), QString::number(item.planDays) + QStringLiteral(" 天"));
                infoRow(cc, card, QStringLiteral("套餐流量"), _fmtBytes(item.planTraffic));
                infoRow(cc, card, QStringLiteral("购买时间"), item.datetime);
                col->addWidget(card);
            }
        }
        // This note appears under the content whenever there is an active or a stand-by plan.
        QLabel *note =
            StoreUi::muted(QStringLiteral("每月限切换一次 · 切换时当前套餐剩余天数和流量将被快照保存"), column, 12);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        col->addSpacing(4);
        col->addWidget(note);
        col->addStretch(1);
    }
    // swapScrollBody puts host into the scroll area in place of the previous body.
    swapScrollBody(m_scroll, host);
}
