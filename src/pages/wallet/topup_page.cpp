/*
 * Builds the top-up page from four parts: a balance card that follows the login state, a grid of
 * preset amount chips plus a custom chip with a self-filtering amount field, two payment channel
 * tiles joined in one radio group, and a submit button. Every change of choice or typed text ends
 * in refreshControls, which sets chip checks, the hint, the button text and its enabled state from
 * m_customOn, m_presetFen, the field text and m_submitting. Submitting runs the chosen channel's
 * payment through PaymentRun::topUp and refreshes the login state, which the balance card follows.
 * It then reports the result by snackbar or alert, and the guard checks after each await stop all
 * work once the page is gone.
 */
#include "pages/wallet/topup_page.h"

#include "models/yuan_amount.h"
#include "pages/error_text.h"
#include "pages/shared/payment_run.h"
#include "pages/shared/store_widgets.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/format/number_format.h"
#include "platform/logging/log_categories.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/app_bar.h"
#include "widgets/busy_button.h"
#include "widgets/centred_column.h"
#include "widgets/line_icon.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shared by the hint under an unpayable custom amount and by the snackbar of a submit with no
// valid amount.
const QString kInvalidAmount = QStringLiteral("请输入有效充值金额（1-9999元）");

// `_AmountChip`: a preset amount or "自定义"; checked while it is the choice.
QPushButton *amountChip(const QString &text, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("amountChip"));
    // A click toggles the check before clicked fires; the click handlers then call
    // refreshControls, which sets the check from the page's state, so clicking the chosen chip
    // again leaves it checked.
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    // The object-name selector keeps this sheet on the chip itself and off other buttons.
    b->setStyleSheet(
        QStringLiteral("QPushButton#amountChip { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 12px; font-size: 15px; font-weight: 600; padding: 0 14px; }"
                       "QPushButton#amountChip:checked { background: %4; color: %5; border: 2px solid %6; }")
            .arg(cs.surface.name(), cs.onSurface.name(), cs.outlineVariant.name(), cs.primaryContainer.name(),
                 cs.onPrimaryContainer.name(), cs.primary.name()));
    return b;
}

// `_PayMethodTile`: the channel's icon on its colour, its label and the
// radio; a tap anywhere on the row chooses the channel.
class _PayMethodTile : public QWidget {
public:
    // `value` becomes the radio's object name, which the page's toggled handler copies into
    // m_channel, so it must be the channel name the panel expects.
    _PayMethodTile(LineIconKind icon, const QColor &colour, const QString &label, const QString &value, QWidget *parent)
        : QWidget(parent)
    {
        const ColorScheme &cs = Theme::scheme();
        setObjectName(QStringLiteral("channelTile"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto *badge = new PlainLabel(this);
        badge->setFixedSize(32, 32);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(LineIcon::pixmap(icon, Qt::white, 20, devicePixelRatioF()));
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(colour.name()));
        row->addWidget(badge);
        row->addWidget(StoreUi::text(label, this, 15), 1);
        m_radio = new QRadioButton(this);
        m_radio->setObjectName(value);
        m_radio->setAccessibleName(label);
        // The indicator in the scheme's colours, so it shows in the dark theme too.
        QPalette pal = m_radio->palette();
        pal.setColor(QPalette::Base, cs.surface);
        pal.setColor(QPalette::Window, cs.onSurfaceVariant);
        pal.setColor(QPalette::Text, cs.primary);
        m_radio->setPalette(pal);
        row->addWidget(m_radio);
    }
    QRadioButton *radio() const { return m_radio; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must land inside the tile, so a press that is dragged off the row chooses
        // nothing; checking the radio inside its button group unchecks the other one and emits
        // toggled.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_radio->setChecked(true);
    }

private:
    QRadioButton *m_radio;
};

QLabel *heading(const QString &text, QWidget *parent) { return StoreUi::text(text, parent, 15, true); }

} // namespace

// ---- balance card -----------------------------------------------------------

_BalanceCard::_BalanceCard(Container *container, QWidget *parent) : QFrame(parent)
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("balanceCard"));
    setStyleSheet(QStringLiteral("QFrame#balanceCard { background: %1; border: none; border-radius: 16px; }")
                      .arg(cs.primaryContainer.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(10);
    auto *icon = new PlainLabel(this);
    icon->setPixmap(LineIcon::pixmap(LineIconKind::wallet, cs.onPrimaryContainer, 26, devicePixelRatioF()));
    row->addWidget(icon);
    row->addWidget(StoreUi::text(QStringLiteral("账户余额"), this, 15, false, cs.onPrimaryContainer), 1);
    // Shows 0 yuan until the watch callback writes the balance.
    m_amount = StoreUi::text(NumberFormat::yuanWithSign(0), this, 24, true, cs.onPrimaryContainer);
    m_amount->setObjectName(QStringLiteral("balance"));
    row->addWidget(m_amount);
    // The selector maps the auth state to the balance in fen, giving 0 while loading, on an error
    // or when there is no user; the callback formats that fen value into the label.
    container->watch(
        authNotifierProvider,
        [](const AsyncValue<AuthState> &a) -> qint64 {
            return a.hasValue() && a.value().user ? a.value().user->balance : 0;
        },
        this, [this](qint64 fen) { m_amount->setText(NumberFormat::yuanWithSign(fen)); });
}

QString _BalanceCard::amountText() const { return m_amount->text(); }

// ---- page -------------------------------------------------------------------

const QList<qint64> TopupPage::kPresetsFen = {600, 2000, 6800, 9900, 20000};

// The pattern is anchored only at the start, so the longest leading match is kept: "12345" gives
// "1234", "12.345" gives "12.34", "1." stays "1.", and "abc" gives "" because the pattern also
// matches an empty prefix.
QString TopupPage::_filterCustom(const QString &text)
{
    static const QRegularExpression allowed(QStringLiteral("^[0-9]{0,4}(\\.[0-9]{0,2})?"));
    return allowed.match(text).captured(0);
}

std::optional<qint64> TopupPage::_customAmount(const QString &text)
{
    // Exact decimal to fen, never through a binary double.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{0,4}(\\.[0-9]{0,2})?$"));
    const QString t = text.trimmed();
    // The fully anchored shape rejects any text that the filter would not keep whole, such as
    // "12a" or "12.345".
    if (t.isEmpty() || !shape.match(t).hasMatch())
        return std::nullopt;
    const std::optional<qint64> fen = NumberFormat::scaledFromDecimalText(t, 2);
    // With fen as yuan times 100: "20" gives 2000; "0.5" gives 50, below kMinFen (100), so none;
    // "9999.99" gives 999999, above kMaxFen (999900), so none.
    if (!fen || *fen < kMinFen || *fen > kMaxFen)
        return std::nullopt;
    return fen;
}

// A null container falls back to Container::current(); the balance card and the submit coroutine
// both read from the one chosen here.
TopupPage::TopupPage(Container *container, QWidget *parent)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("topupPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#topupPage { background: %1; }").arg(cs.background.name()));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new AppBar(QStringLiteral("充值余额"), AppBar::Leading::back, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("topupBody"));
    QVBoxLayout *col = centredColumn(host, QMargins(16, 8, 16, 24), 14, 560);
    // Every section below is parented to the widget that owns col.
    QWidget *column = col->parentWidget();
    scroll->setWidget(host);
    page->addWidget(scroll, 1);

    m_balance = new _BalanceCard(m_container, column);
    col->addWidget(m_balance);

    col->addWidget(heading(QStringLiteral("充值金额"), column));
    auto *chips = new QGridLayout;
    chips->setHorizontalSpacing(10);
    chips->setVerticalSpacing(10);
    // Presets fill the grid row by row, three to a row: 600, 2000 and 6800 in row 0, then 9900 and
    // 20000 in row 1. The label uses integer division by 100, so only whole-yuan presets read
    // right. m_chips keeps this order with the custom chip last, which refreshControls relies on.
    for (qint64 fen : kPresetsFen) {
        QPushButton *c = amountChip(QStringLiteral("¥") + QString::number(fen / 100), column);
        connect(c, &QPushButton::clicked, this, [this, fen] { choosePreset(fen); });
        chips->addWidget(c, int(m_chips.size()) / 3, int(m_chips.size()) % 3);
        m_chips << c;
    }
    QPushButton *custom = amountChip(QStringLiteral("自定义"), column);
    connect(custom, &QPushButton::clicked, this, &TopupPage::chooseCustom);
    // Fixed at row 1, column 2; that cell is free only while there are exactly five presets.
    chips->addWidget(custom, 1, 2);
    m_chips << custom;
    col->addLayout(chips);

    m_customBox = new QWidget(column);
    auto *customCol = new QVBoxLayout(m_customBox);
    customCol->setContentsMargins(0, 0, 0, 0);
    customCol->setSpacing(4);
    m_custom = new QLineEdit(m_customBox);
    m_custom->setObjectName(QStringLiteral("customAmount"));
    m_custom->setPlaceholderText(QStringLiteral("输入金额（1-9999）"));
    m_custom->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_custom->setMinimumHeight(46);
    // The left text margin leaves room for the "¥ " label that is placed inside the field just
    // below.
    m_custom->setTextMargins(22, 0, 0, 0);
    m_custom->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 12px;"
                                           " font-size: 16px; color: %2; background: %3; }"
                                           "QLineEdit:focus { border: 2px solid %4; }")
                                .arg(cs.outline.name(), cs.onSurface.name(), cs.surface.name(), cs.primary.name()));
    QLabel *prefix = StoreUi::text(QStringLiteral("¥ "), m_custom, 16, false, cs.onSurfaceVariant);
    prefix->move(14, 13);
    connect(m_custom, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString kept = _filterCustom(text);
        if (kept != text) {
            // setText moves the cursor to the end, so the old position is restored and clamped to
            // the shorter text. For example, typing "5" after "12" in "1234" gives "12534", which
            // is cut to "1253", and the cursor stays at 3.
            const int cursor = qMin(m_custom->cursorPosition(), int(kept.size()));
            m_custom->setText(kept);
            m_custom->setCursorPosition(cursor);
            return; // the kept text comes back through here
        }
        refreshControls();
    });
    customCol->addWidget(m_custom);
    m_customHint = StoreUi::text(kInvalidAmount, m_customBox, 12, false, cs.error);
    m_customHint->setObjectName(QStringLiteral("customHint"));
    customCol->addWidget(m_customHint);
    // Stays hidden until the custom chip is chosen; refreshControls shows or hides it from
    // m_customOn.
    m_customBox->hide();
    col->addWidget(m_customBox);

    col->addWidget(heading(QStringLiteral("支付方式"), column));
    QFrame *channels = StoreUi::card(column, QStringLiteral("channelCard"));
    auto *cc = new QVBoxLayout(channels);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(0);
    auto *alipay = new _PayMethodTile(LineIconKind::wallet, QColor(0x16, 0x77, 0xFF), QStringLiteral("支付宝"),
                                      QStringLiteral("alipay"), channels);
    auto *wechat = new _PayMethodTile(LineIconKind::chatBubble, QColor(0x07, 0xC1, 0x60), QStringLiteral("微信支付"),
                                      QStringLiteral("wechat"), channels);
    cc->addWidget(alipay);
    cc->addWidget(StoreUi::divider(channels));
    cc->addWidget(wechat);
    m_alipay = alipay->radio();
    m_wechat = wechat->radio();
    // Parented to the page; it makes the two radios exclusive.
    auto *group = new QButtonGroup(this);
    group->addButton(m_alipay);
    group->addButton(m_wechat);
    // Checked before the toggled handlers are connected, so no handler runs and m_channel keeps
    // its initial "alipay", which must agree with this default.
    m_alipay->setChecked(true);
    for (QRadioButton *radio : {m_alipay, m_wechat})
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            // Only the radio that turns on is copied; the one turning off is ignored.
            if (on)
                m_channel = radio->objectName();
        });
    col->addWidget(channels);

    col->addSpacing(6);
    m_submit = StoreUi::filledButton(QString(), column);
    m_submit->setMinimumHeight(48);
    m_submit->setSpinnerColor(Qt::white);
    connect(m_submit, &QPushButton::clicked, this,
            [this] { detachTask(_submit(), lcUi(), QStringLiteral("[ui] topup page submit")); });
    col->addWidget(m_submit);
    QLabel *note = StoreUi::muted(QStringLiteral("充值即时到账 · 如有问题请联系客服"), column, 12);
    note->setAlignment(Qt::AlignCenter);
    col->addWidget(note);
    col->addStretch(1);
    // The first pass checks the default 2000-fen chip, hides the custom box and the hint, and
    // labels the button with that amount.
    refreshControls();
}

std::optional<qint64> TopupPage::_amount() const
{
    // A preset is always a payable amount; only the custom text can yield none.
    if (!m_customOn)
        return m_presetFen;
    return _customAmount(m_custom->text());
}

void TopupPage::choosePreset(qint64 fen)
{
    m_customOn = false;
    m_presetFen = fen;
    refreshControls();
}

void TopupPage::chooseCustom()
{
    m_customOn = true;
    refreshControls();
    // The focus call runs from the event loop after the click has been handled. Because the field
    // is the timer's context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_custom, [field = m_custom] { field->setFocus(); });
}

void TopupPage::chooseChannel(const QString &channel)
{
    (channel == QLatin1String("wechat") ? m_wechat : m_alipay)->setChecked(true);
}

void TopupPage::refreshControls()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool isCustom = i == m_chips.size() - 1;
        // A preset chip is checked only while the custom chip is off and its fen equals
        // m_presetFen, so at most one chip is checked.
        m_chips.at(i)->setChecked(isCustom ? m_customOn : !m_customOn && kPresetsFen.at(i) == m_presetFen);
    }
    m_customBox->setVisible(m_customOn);
    const std::optional<qint64> amount = _amount();
    // An amount being typed is not wrong yet; one that cannot be paid says why.
    m_customHint->setVisible(m_customOn && !amount && !m_custom->text().trimmed().isEmpty());
    m_submit->setText(amount ? QStringLiteral("确认充值 ¥") + NumberFormat::yuan(*amount) : QStringLiteral("确认充值"));
    // Busy first: ending it gives back the enabled state it found.
    m_submit->setBusy(m_submitting);
    // False while a submit is running or while there is no payable amount.
    m_submit->setEnabled(_canSubmit());
}

QCoro::Task<void> TopupPage::_submit()
{
    const std::optional<qint64> amount = _amount();
    if (!amount) {
        Snackbar::show(this, kInvalidAmount);
        co_return;
    }
    // A second submit that arrives while the first one is still awaiting ends here.
    if (m_submitting)
        co_return;
    // After each co_await, a false guard ends the coroutine without touching the page's members.
    ScreenGuard guard(this);
    m_submitting = true;
    refreshControls();
    const std::shared_ptr<PanelAdapter> panel = m_container->read(panelAdapterProvider);
    auto notifier = m_container->notifier(authNotifierProvider);
    // The exception is held and the alert is awaited after the try, because C++ does not allow
    // co_await inside a catch handler.
    std::exception_ptr failure;
    try {
        const TopupRunResult run = co_await PaymentRun::topUp(this, panel, m_channel, *amount);
        if (!guard)
            co_return;
        // No outcome: the balance is refreshed before the panel's message is shown.
        if (!run.outcome) {
            co_await notifier->refresh();
            if (!guard)
                co_return;
            Snackbar::show(this, run.panelMessage);
        } else if (*run.outcome == PaymentResult::paid) {
            co_await notifier->refresh();
            if (!guard)
                co_return;
            Snackbar::show(this, QStringLiteral("充值成功！余额已到账"), SnackKind::success);
            // Cleared before the pop; the page is popped only when it is on top of its stack,
            // otherwise it stays and is refreshed.
            m_submitting = false;
            if (PageStack *stack = PageStack::of(this); stack && stack->top() == this)
                stack->pop();
            else
                refreshControls();
            co_return;
        } else {
            // A balance that could not be read says nothing either way.
            Snackbar::show(this, *run.outcome == PaymentResult::unknown
                                     ? PaymentRun::unknownOutcomeText
                                     : QStringLiteral("支付未完成，请稍后在我的页面刷新余额"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The try may have ended by a throw after the page was closed, so the guard is checked again
    // before m_submitting is reset.
    if (!guard)
        co_return;
    m_submitting = false;
    refreshControls();
    if (failure) {
        const QStringList ok{QStringLiteral("确定")};
        co_await StoreUi::alert(this, QStringLiteral("充值失败"), ErrorText::plain(failure), ok, 0);
    }
}
