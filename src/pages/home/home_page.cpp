/*
 * Builds the home tab. It shows either a centred spinner or the content: an app bar with a bell
 * and an unread dot, and a scrolling column with a refresh indicator, urgent banner, tunnel card
 * and a host for the subscription and traffic cards. Three container watches drive it. Auth-state
 * changes call rebuild, which picks spinner or content and then calls rebuildCards. Plan-list
 * changes call rebuildCards alone. The unread count toggles the dot. Checkout and the notice panel
 * go through static opener hooks set with the two setters. Pull-to-refresh runs refresh(), which
 * is guarded against overlapping runs and against the page being destroyed.
 */
#include "pages/home/home_page.h"

#include "pages/home/check_in_row.h"
#include "pages/home/home_format.h"
#include "pages/home/notice_panel.h"
#include "pages/home/tunnel_card.h"
#include "pages/home/urgent_notice_banner.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/format/display_name.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One static hook is shared by every HomePage. It stays empty until setCheckoutOpener, and while
// empty the renew path opens nothing.
HomePage::CheckoutOpener &checkoutOpener()
{
    static HomePage::CheckoutOpener fn;
    return fn;
}
// While this hook is empty, the bell falls back to showNoticePanel.
HomePage::NoticePanelOpener &noticeOpener()
{
    static HomePage::NoticePanelOpener fn;
    return fn;
}

// The style sheet uses an object-name selector, so the border and background apply to this frame
// only and not to the labels inside it.
QFrame *card(QWidget *parent, const QString &name, const QColor &background, const QColor &border)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                         .arg(name, background.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    return f;
}

// The app bar's notification bell, painted so that it needs no icon font.
QIcon bellIcon(const QColor &colour)
{
    // The 48-pixel pixmap is drawn through a scale of 2, so the path coordinates below are on a
    // 24-unit grid.
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2); // drawn on a 24 x 24 grid
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath body;
    body.moveTo(6, 16);
    body.lineTo(6, 11);
    // The upper half of an ellipse, from 180° to 0°, forms the dome of the bell; the line segments
    // below add the flared rim.
    body.arcTo(QRectF(6, 4, 12, 14), 180, -180);
    body.lineTo(18, 16);
    body.lineTo(20, 18);
    body.lineTo(4, 18);
    body.closeSubpath();
    p.drawPath(body);
    // A small knob on top and the clapper below the rim.
    p.drawEllipse(QPointF(12, 3.6), 1.6, 1.6);
    p.drawEllipse(QPointF(12, 19.6), 2.2, 2.2);
    p.end();
    return QIcon(pm);
}

QLabel *label(const QString &text, QWidget *parent, const QString &style = {})
{
    auto *l = new PlainLabel(text, parent);
    l->setObjectName(QStringLiteral("cardText"));
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

} // namespace

void HomePage::setCheckoutOpener(CheckoutOpener opener) { checkoutOpener() = std::move(opener); }

void HomePage::setNoticePanelOpener(NoticePanelOpener opener) { noticeOpener() = std::move(opener); }

// Without a plan id, the default-constructed choice is returned untouched.
RenewalChoice HomePage::renewalFor(std::optional<qint64> planId, const QList<Plan> &plans)
{
    RenewalChoice choice;
    if (!planId)
        return choice;
    const auto it = std::find_if(plans.begin(), plans.end(), [&](const Plan &p) { return p.id == *planId; });
    // The user's plan is not in the loaded list, so the user is sent to the store.
    if (it == plans.end()) {
        choice.kind = RenewalChoice::Kind::noPlan;
        choice.message = QStringLiteral("请前往「商店」页面选择套餐续费");
        return choice;
    }
    // The first period with a price wins, in order from monthly to two-yearly. A plan priced only
    // quarterly and yearly gives quarterly.
    for (SubscriptionPeriod period :
         {SubscriptionPeriod::monthly, SubscriptionPeriod::quarterly, SubscriptionPeriod::halfYearly,
          SubscriptionPeriod::yearly, SubscriptionPeriod::twoYearly}) {
        if (it->priceOf(period)) {
            choice.kind = RenewalChoice::Kind::checkout;
            choice.plan = *it;
            choice.period = period;
            return choice;
        }
    }
    choice.kind = RenewalChoice::Kind::noPeriod;
    choice.message = QStringLiteral("该套餐暂无可购买周期");
    return choice;
}

// The user's own plan name wins. Otherwise the name comes from the plan list by id, and otherwise
// there is none; the caller then shows its default title.
std::optional<QString> HomePage::planNameFor(const std::optional<UserInfo> &user, const QList<Plan> &plans)
{
    if (!user)
        return std::nullopt;
    if (user->planName)
        return user->planName;
    if (!user->planId)
        return std::nullopt;
    for (const Plan &p : plans) {
        if (p.id == *user->planId)
            return p.name;
    }
    return std::nullopt;
}

HomePage::HomePage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    const ColorScheme &scheme = Theme::scheme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_spinner = new Spinner(36, this);
    outer->addWidget(m_spinner, 1, Qt::AlignCenter);

    m_content = new QWidget(this);
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    auto *appBar = new QWidget(m_content);
    auto *barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(20, 10, 12, 10);
    auto *title = label(QStringLiteral("Velmora"), appBar, QStringLiteral("font-size: 20px; font-weight: 700;"));
    barRow->addWidget(title);
    barRow->addStretch(1);
    // The dot is a child of the bell, placed at (22, 4), near the top right of the 22-pixel icon.
    m_bell = new QToolButton(appBar); // _BellIcon
    m_bell->setIcon(bellIcon(scheme.onSurface));
    m_bell->setIconSize(QSize(22, 22));
    m_bell->setToolTip(QStringLiteral("通知"));
    m_bell->setAccessibleName(QStringLiteral("通知"));
    m_bell->setAutoRaise(true);
    auto *dot = new PlainLabel(m_bell);
    dot->setObjectName(QStringLiteral("unreadDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: #E53935; border-radius: 4px;"));
    dot->move(22, 4);
    dot->hide();
    barRow->addWidget(m_bell);
    connect(m_bell, &QToolButton::clicked, this, [this] {
        if (noticeOpener())
            noticeOpener()(this);
        else
            showNoticePanel(this, m_container);
    });
    contentColumn->addWidget(appBar);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The viewport is filtered so the side margins follow its width, which can change without the
    // page itself resizing (see eventFilter).
    m_scroll->viewport()->installEventFilter(this);
    PullToRefresh::attach(m_scroll,
                          [this] { detachTask(refresh(), lcUi(), QStringLiteral("[ui] home page refresh")); });
    auto *body = new QWidget(m_scroll); // _HomeBody
    m_column = new QVBoxLayout(body);
    m_column->setSpacing(0);
    // The pull-to-refresh indicator, up while the refresh runs.
    m_refreshIndicator = new QWidget(body);
    auto *indicatorRow = new QVBoxLayout(m_refreshIndicator);
    indicatorRow->setContentsMargins(0, 0, 0, 8);
    indicatorRow->addWidget(new Spinner(22, m_refreshIndicator), 0, Qt::AlignHCenter);
    m_refreshIndicator->hide();
    m_column->addWidget(m_refreshIndicator);
    // Banner, tunnel card and card host are added in that order under the refresh indicator, and
    // the cards below never reorder them.
    m_urgentBanner = new UrgentNoticeBanner(*m_container, body);
    m_column->addWidget(m_urgentBanner);
    m_tunnelCard = new TunnelCard(body, m_container);
    m_column->addWidget(m_tunnelCard);
    m_column->addSpacing(14);
    m_cardsHost = new QWidget(body);
    auto *hostColumn = new QVBoxLayout(m_cardsHost);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(14);
    m_column->addWidget(m_cardsHost);
    m_column->addSpacing(16); // the tab already ends above the navigation bar
    m_column->addStretch(1);
    m_scroll->setWidget(body);
    contentColumn->addWidget(m_scroll, 1);
    outer->addWidget(m_content, 1);
    applyMargins();

    // The selector reduces the auth state to subscribe info, user and loading flag. rebuild then
    // rereads the full state itself rather than using the selected tuple.
    m_container->watch(
        authNotifierProvider,
        [](const AsyncValue<AuthState> &a) {
            const AuthState *s = a.valueOrNull();
            return std::make_tuple(s ? s->subscribeInfo : std::nullopt, s ? s->user : std::nullopt, a.isLoading());
        },
        this, [this](const auto &) { rebuild(); });
    m_container->watch(plansProvider, this, [this](const AsyncValue<QList<Plan>> &) { rebuildCards(); });
    m_container->watch(unreadTgNoticeCountProvider, this, [this, dot](int unread) {
        m_unread = unread;
        dot->setVisible(unread > 0);
    });
}

bool HomePage::refreshIndicatorShown() const { return !m_refreshIndicator->isHidden(); }

bool HomePage::showsSpinner() const { return !m_spinner->isHidden(); }

void HomePage::rebuild()
{
    const AsyncValue<AuthState> auth = m_container->read(authNotifierProvider);
    const AuthState *state = auth.valueOrNull();
    // The spinner shows only while auth is loading with no subscribe info yet. A refresh over
    // existing data keeps the content on screen.
    const bool spinner = auth.isLoading() && !(state && state->subscribeInfo);
    m_spinner->setVisible(spinner);
    m_content->setVisible(!spinner);
    rebuildCards();
}

void HomePage::rebuildCards()
{
    const ColorScheme &scheme = Theme::scheme();
    const AsyncValue<AuthState> auth = m_container->read(authNotifierProvider);
    const AuthState *state = auth.valueOrNull();
    const std::optional<UserInfo> user = state ? state->user : std::nullopt;
    const std::optional<SubscribeInfo> info = state ? state->subscribeInfo : std::nullopt;
    const QList<Plan> plans = m_container->read(plansProvider).valueOr({});

    // A check-in row survives rebuilds of its card only while the card stays.
    const bool wantSubscribe = info && info->transferEnable >= 1;
    // The host layout was created in the constructor as a QVBoxLayout, which the insert and add
    // calls below rely on.
    auto *host = static_cast<QVBoxLayout *>(m_cardsHost->layout());
    // The no-subscription card is removed only when switching to a subscription. The traffic card
    // is deleted on every call and rebuilt below.
    if (m_noSubscribeCard && wantSubscribe) {
        delete m_noSubscribeCard;
        m_noSubscribeCard = nullptr;
    }
    if (m_trafficCard) {
        delete m_trafficCard;
        m_trafficCard = nullptr;
    }

    if (!wantSubscribe) {
        // Deleting the card deletes its check-in row as a child, so the pointer is cleared too. A
        // new card later gets a fresh, unchecked row.
        if (m_subscribeCard) {
            delete m_subscribeCard;
            m_subscribeCard = nullptr;
            m_checkInRow = nullptr;
        }
        if (!m_noSubscribeCard) { // _NoSubscribeCard
            QColor bg = scheme.error;
            bg.setAlphaF(0.08);
            QColor border = scheme.error;
            border.setAlphaF(0.3);
            m_noSubscribeCard = card(m_cardsHost, QStringLiteral("noSubscribeCard"), bg, border);
            auto *row = new QHBoxLayout(m_noSubscribeCard);
            row->setContentsMargins(16, 14, 16, 14);
            row->addWidget(label(QStringLiteral("⚠"), m_noSubscribeCard,
                                 QStringLiteral("color: %1; font-size: 18px;").arg(scheme.error.name())));
            row->addWidget(label(QStringLiteral("暂无有效套餐，前往「商店」购买"), m_noSubscribeCard,
                                 QStringLiteral("color: %1;").arg(scheme.error.name())),
                           1);
            // Index 0 keeps the status card above the traffic card, which is appended at the end.
            host->insertWidget(0, m_noSubscribeCard);
        }
    } else { // _SubscribeCard
        // The card's widgets are built once. Every call after that only refreshes the labels,
        // found again by their object names.
        if (!m_subscribeCard) {
            m_subscribeCard = card(m_cardsHost, QStringLiteral("subscribeCard"), scheme.surface, scheme.outlineVariant);
            auto *column = new QVBoxLayout(m_subscribeCard);
            column->setContentsMargins(16, 14, 16, 12);
            auto *top = new QHBoxLayout;
            auto *icon = label(QString(), m_subscribeCard);
            icon->setObjectName(QStringLiteral("premiumIcon"));
            top->addWidget(icon);
            auto *texts = new QVBoxLayout;
            auto *titleRow = new QHBoxLayout;
            auto *title = label(QString(), m_subscribeCard, QStringLiteral("font-size: 16px; font-weight: 700;"));
            title->setObjectName(QStringLiteral("planTitle"));
            titleRow->addWidget(title);
            auto *chip = label(QString(), m_subscribeCard);
            chip->setObjectName(QStringLiteral("resetChip"));
            titleRow->addWidget(chip);
            titleRow->addStretch(1);
            texts->addLayout(titleRow);
            auto *expiry = label(QString(), m_subscribeCard);
            expiry->setObjectName(QStringLiteral("expiryLine"));
            texts->addWidget(expiry);
            top->addLayout(texts, 1);
            auto *renew = new QPushButton(QStringLiteral("续费"), m_subscribeCard);
            renew->setObjectName(QStringLiteral("renewButton"));
            renew->setCursor(Qt::PointingHandCursor);
            connect(renew, &QPushButton::clicked, this, [this] { _renew(); });
            top->addWidget(renew);
            column->addLayout(top);
            auto *line = new QFrame(m_subscribeCard);
            line->setFrameShape(QFrame::NoFrame);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(scheme.outlineVariant.name()));
            column->addWidget(line);
            m_checkInRow = new _CheckInRow(m_container, m_subscribeCard);
            column->addWidget(m_checkInRow);
            host->insertWidget(0, m_subscribeCard);
        }
        // An expired subscription colours both the expiry line and the crown icon with the error
        // colour.
        const auto expiry = HomeFormat::expiry(user ? user->expiredAt : std::nullopt, QDateTime::currentDateTime());
        auto *expiryLine = m_subscribeCard->findChild<QLabel *>(QStringLiteral("expiryLine"));
        expiryLine->setText(expiry.text);
        expiryLine->setStyleSheet(
            QStringLiteral("color: %1;").arg((expiry.expired ? scheme.error : scheme.onSurfaceVariant).name()));
        auto *icon = m_subscribeCard->findChild<QLabel *>(QStringLiteral("premiumIcon"));
        icon->setText(QStringLiteral("♛"));
        icon->setStyleSheet(
            QStringLiteral("color: %1; font-size: 22px;").arg((expiry.expired ? scheme.error : scheme.primary).name()));
        m_subscribeCard->findChild<QLabel *>(QStringLiteral("planTitle"))
            ->setText(DisplayName::clean(planNameFor(user, plans).value_or(QStringLiteral("当前套餐"))));
        auto *chip = m_subscribeCard->findChild<QLabel *>(QStringLiteral("resetChip"));
        // The chip is hidden without a reset day. Its text and style are set only when one exists,
        // so a hidden chip keeps its old text.
        chip->setVisible(info->resetDay.has_value());
        if (info->resetDay) {
            chip->setText(QStringLiteral("每月%1日重置").arg(*info->resetDay));
            QColor bg = scheme.primary;
            bg.setAlphaF(0.12);
            chip->setStyleSheet(
                QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 1px 6px; font-size: 11px;")
                    .arg(scheme.primary.name(), bg.name(QColor::HexArgb)));
        }
    }

    // For integer values this is the same test as wantSubscribe, so a traffic card accompanies
    // exactly the subscription card.
    if (info && info->transferEnable > 0) { // _TrafficCard
        // Used traffic is the sum of the info's u and d.
        const qint64 used = info->u + info->d;
        const qint64 total = info->transferEnable;
        const double ratio = HomeFormat::usedRatio(used, total);
        m_trafficCard = card(m_cardsHost, QStringLiteral("trafficCard"), scheme.surface, scheme.outlineVariant);
        auto *column = new QVBoxLayout(m_trafficCard);
        column->setContentsMargins(16, 14, 16, 14);
        auto *top = new QHBoxLayout;
        top->addWidget(label(QStringLiteral("流量使用"), m_trafficCard, QStringLiteral("font-weight: 700;")));
        top->addStretch(1);
        top->addWidget(label(HomeFormat::trafficBytes(used) + QStringLiteral(" / ") + HomeFormat::trafficBytes(total),
                             m_trafficCard));
        column->addLayout(top);
        auto *bar = new QProgressBar(m_trafficCard);
        bar->setObjectName(QStringLiteral("trafficBar"));
        // The bar runs from 0 to 1000 for per-mille resolution: a ratio of 0.375 sets 375.
        bar->setRange(0, 1000);
        bar->setValue(qRound(ratio * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        // Above 0.9 the bar uses the error colour, above 0.7 orange, otherwise primary. For
        // example, 0.8 and exactly 0.9 are both orange.
        const QColor fill = ratio > 0.9 ? scheme.error : ratio > 0.7 ? QColor(0xFF, 0x98, 0x00) : scheme.primary;
        // The chosen colour is also kept as the bar's fillColor property alongside the style
        // sheet.
        bar->setProperty("fillColor", fill);
        bar->setStyleSheet(
            QStringLiteral(
                "QProgressBar { background: %1; border: none; border-radius: 4px; } QProgressBar::chunk { background: %2; border-radius: 4px; }")
                .arg(scheme.surfaceVariant.name(), fill.name()));
        column->addWidget(bar);
        column->addWidget(label(QStringLiteral("剩余 ") + HomeFormat::trafficBytes(total - used) +
                                    QStringLiteral("  ·  已用 ") + HomeFormat::usedPercent(used, total) +
                                    QStringLiteral("%"),
                                m_trafficCard, QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name())));
        // Appended last, so it sits below whichever status card was inserted at index 0.
        host->addWidget(m_trafficCard);
    }
}

void HomePage::_renew()
{
    const AsyncValue<AuthState> auth = m_container->read(authNotifierProvider);
    const AuthState *state = auth.valueOrNull();
    // The plan id is empty when auth has no value or no user, which renewalFor turns into its
    // default choice.
    const std::optional<qint64> planId = state && state->user ? state->user->planId : std::nullopt;
    const RenewalChoice choice = renewalFor(planId, m_container->read(plansProvider).valueOr({}));
    switch (choice.kind) {
    case RenewalChoice::Kind::nothing: return;
    case RenewalChoice::Kind::noPlan:
    case RenewalChoice::Kind::noPeriod: Snackbar::show(this, choice.message); return;
    case RenewalChoice::Kind::checkout:
        // Without a registered opener, a checkout choice does nothing.
        if (checkoutOpener())
            checkoutOpener()(this, *choice.plan, choice.period);
        return;
    }
}

QCoro::Task<void> HomePage::refresh()
{
    // A pull while a refresh is running is ignored.
    if (m_refreshing)
        co_return;
    // The guard is taken before the await so that the page's fields are touched afterwards only if
    // the page still exists.
    ScreenGuard guard(this);
    m_refreshing = true;
    m_refreshIndicator->show();
    try {
        co_await m_container->notifier(authNotifierProvider)->refresh();
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "[ui] refresh failed:" << exceptionText(e);
    }
    // After the page is destroyed, neither the flag nor the indicator is touched.
    if (guard) {
        m_refreshing = false;
        m_refreshIndicator->hide();
    }
}

QStringList HomePage::visibleTexts() const
{
    QStringList out;
    // Only labels visible relative to the host and with text count, so a hidden reset chip or an
    // empty label is left out.
    for (QLabel *l : m_cardsHost->findChildren<QLabel *>()) {
        if (l->isVisibleTo(m_cardsHost) && !l->text().isEmpty())
            out << l->text();
    }
    return out;
}

void HomePage::applyMargins()
{
    const int w = m_scroll->viewport()->width();
    // Above 680 pixels the column is centred at 680 wide: a viewport of 1000 gives side margins of
    // 160. Narrower viewports use 16.
    const int side = w > 680 ? (w - 680) / 2 : 16;
    m_column->setContentsMargins(side, 20, side, 0);
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyMargins();
}

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    // Viewport resizes, such as a scroll bar appearing, also recompute the margins. The event is
    // still passed on.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        applyMargins();
    return QWidget::eventFilter(watched, event);
}
