/*
 * Builds the profile tab's menu. sections() turns a Figures value into up to three _MenuSection
 * cards, and each card holds _MenuTile rows built from Spec values whose onTap lambdas open
 * account pages, sheets, dialogs or the browser. A tile draws its own hover, press and focus tint.
 * It runs its action on a left click released inside the row, or on Return, Enter or Space. The
 * theme and language coroutines await a radio-list dialog and write the chosen row through a
 * container notifier, while the logout coroutine awaits an overlay confirmation, ends the tunnel
 * and then starts sign-out detached. Every action lambda holds the page through a QPointer and
 * does nothing once the page is gone.
 */
#include "pages/profile/profile_menu.h"

#include "pages/error_text.h"
#include "pages/link_opener.h"
#include "pages/profile/community_sheet.h"
#include "pages/profile/invite_sheet.h"
#include "pages/screen_slots.h"
#include "pages/ticket/ticket_list_page.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/app_info/app_info.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/errors/panel_exception.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/dialog_wait.h"
#include "widgets/overlay_dialog.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Used only when a tile's Spec sets highlight; every other badge takes the scheme's
// error-container colours instead.
const QColor _MenuTile::kHighlightBackground(0xFF, 0xEC, 0xB3); // amber 100
const QColor _MenuTile::kHighlightText(0xB2, 0x6A, 0x00);       // a dark amber

namespace {

// Side of the coloured square behind each icon. Together with kRowPadding and the row spacing it
// also decides where section dividers start: 16 + 32 + 12 = 60 px from the card's left edge.
constexpr int kIconTile = 32;
constexpr int kRowPadding = 16;

// The Material palette colours the entries use.
const QColor kTeal(0x00, 0x96, 0x88);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kDeepPurple(0x67, 0x3A, 0xB7);
const QColor kBlue600(0x1E, 0x88, 0xE5);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kIndigo(0x3F, 0x51, 0xB5);
const QColor kCyan700(0x00, 0x97, 0xA7);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);

// Hands the page to the PageStack that PageStack::of finds for from. With no stack the page is
// deleted here, because callers create it without a parent and nothing else would own it.
void pushPage(QWidget *from, QWidget *page)
{
    if (PageStack *stack = PageStack::of(from))
        stack->push(page);
    else
        delete page;
}

// A dialog of radio rows; choosing a row closes it with the row's number
// (1-based), closing it otherwise gives 0.
QDialog *choiceDialog(QWidget *context, const QString &title, const QStringList &rows, int current)
{
    // Parented to the context's top-level window rather than to the context itself; with no
    // context the dialog is a window of its own.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("choiceDialog"));
    // The dialog frees itself once closed, so nothing may use the returned pointer after the
    // awaited result comes back.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(280);
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(6);
    auto *heading = new PlainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    col->addWidget(heading);
    col->addSpacing(6);
    for (int i = 0; i < rows.size(); ++i) {
        auto *radio = new QRadioButton(rows.at(i), dialog);
        // Object names choice1, choice2 and so on match the number done() returns for that row.
        radio->setObjectName(QStringLiteral("choice%1").arg(i + 1));
        // A current value outside 0..rows-1, such as -1, leaves every row unchecked.
        radio->setChecked(i == current);
        radio->setMinimumHeight(36);
        radio->setCursor(Qt::PointingHandCursor);
        // A click ends the dialog at once, with no OK button. Each lambda captures its own copy of
        // i, so the third row always reports 3.
        QObject::connect(radio, &QRadioButton::clicked, dialog, [dialog, i] { dialog->done(i + 1); });
        col->addWidget(radio);
    }
    return dialog;
}

} // namespace

// ---- tile -------------------------------------------------------------------

_MenuTile::_MenuTile(Spec spec, QWidget *parent) : QWidget(parent), m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("menuTile"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_spec.title);
    setFocusPolicy(Qt::TabFocus); // keyboard users reach it; a click does not leave a mark
    setMinimumHeight(52);
    const ColorScheme &cs = Theme::scheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadding, 10, 12, 10);
    row->setSpacing(12);
    auto *icon = new PlainLabel(this);
    icon->setObjectName(QStringLiteral("tileIcon"));
    icon->setFixedSize(kIconTile, kIconTile);
    icon->setAlignment(Qt::AlignCenter);
    // The white glyph is drawn at 18 px inside the 32 px square, at the widget's device pixel
    // ratio so it stays sharp on high-DPI screens.
    icon->setPixmap(LineIcon::pixmap(m_spec.icon, Qt::white, 18, devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(m_spec.color.name()));
    row->addWidget(icon);
    auto *title = new PlainLabel(m_spec.title, this);
    title->setObjectName(QStringLiteral("tileTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 15px;"));
    row->addWidget(title);
    // The badge follows the title directly, before the stretch, so it sits next to the text rather
    // than at the right edge.
    if (!m_spec.badge.isEmpty()) {
        auto *badge = new PlainLabel(m_spec.badge, this);
        badge->setObjectName(QStringLiteral("tileBadge"));
        const QColor bg = m_spec.highlight ? kHighlightBackground : cs.errorContainer;
        const QColor fg = m_spec.highlight ? kHighlightText : cs.onErrorContainer;
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 1px 8px; "
                                            "font-size: 11px; font-weight: 600;")
                                 .arg(bg.name(), fg.name()));
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // The stretch pushes the optional value and the chevron to the right edge.
    row->addStretch(1);
    if (!m_spec.value.isEmpty()) {
        auto *value = new PlainLabel(m_spec.value, this);
        value->setObjectName(QStringLiteral("tileValue"));
        value->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(cs.onSurfaceVariant.name()));
        row->addWidget(value);
    }
    auto *chevron = new PlainLabel(this);
    chevron->setPixmap(LineIcon::pixmap(LineIconKind::chevronRight, cs.onSurfaceVariant, 18, devicePixelRatioF()));
    row->addWidget(chevron);
    // Every label, the icon and chevron included, lets mouse events through, so a press anywhere
    // on the row reaches this widget's own handlers.
    for (QLabel *l : findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Shared by mouse and keyboard. The tapped signal goes out first, then the Spec's action if one
// was set; a tile without onTap only emits.
void _MenuTile::tap()
{
    Q_EMIT tapped();
    if (m_spec.onTap)
        m_spec.onTap();
}

void _MenuTile::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a tap; a press with any other button clears a pending one.
    m_pressed = event->button() == Qt::LeftButton;
    update();
}

void _MenuTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Reads and clears the flag in one step, so every release ends the pressed tint, whether or
    // not it taps.
    const bool wasPressed = std::exchange(m_pressed, false);
    update();
    // A tap needs a left press followed by a left release inside the row; releasing outside the
    // rect cancels it.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void _MenuTile::keyPressEvent(QKeyEvent *event)
{
    // Return, keypad Enter and Space tap and are consumed; every other key goes on to QWidget's
    // default handling, which keeps Tab navigation working.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void _MenuTile::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void _MenuTile::leaveEvent(QEvent *)
{
    m_hovered = false;
    // Leaving also drops the press flag, so the darker press tint does not stay once the pointer
    // is off the row.
    m_pressed = false;
    update();
}

void _MenuTile::paintEvent(QPaintEvent *)
{
    // Nothing is painted at rest. Hover, press and keyboard focus all draw the same rounded tint,
    // differing only in strength.
    if (!m_hovered && !m_pressed && !hasFocus())
        return;
    QColor tint = Theme::scheme().onSurface;
    // A press is darker than a hover: onSurface at 10% alpha against 6%.
    tint.setAlphaF(m_pressed ? 0.10 : 0.06);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 10, 10); // inside the card's rounded border
}

// ---- section ----------------------------------------------------------------

_MenuSection *_MenuSection::make(const QString &title, QList<_MenuTile::Spec> tiles, QWidget *parent)
{
    // An empty list gives no widget at all, so callers can skip sections with nothing to show.
    // sections() drops these nullptr results.
    if (tiles.isEmpty())
        return nullptr;
    return new _MenuSection(title, tiles, parent);
}

_MenuSection::_MenuSection(const QString &title, const QList<_MenuTile::Spec> &tiles, QWidget *parent)
    : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("menuSection"));
    const ColorScheme &cs = Theme::scheme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto *heading = new PlainLabel(title, this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setContentsMargins(4, 0, 0, 0);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(cs.onSurfaceVariant.name()));
    col->addWidget(heading);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setStyleSheet(QStringLiteral("#sectionCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(cs.surface.name(), cs.outlineVariant.name()));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (int i = 0; i < tiles.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(card);
            divider->setObjectName(QStringLiteral("tileDivider"));
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(cs.outlineVariant.name()));
            auto *line = new QHBoxLayout;
            // The indent is the left padding plus the icon width plus the row spacing (16 + 32 +
            // 12 = 60 px), so each line starts under the titles rather than under the icons.
            line->setContentsMargins(kRowPadding + kIconTile + 12, 0, 0, 0);
            line->addWidget(divider);
            rows->addLayout(line);
        }
        // The tiles are children of the card and are deleted with it; m_tiles only keeps pointers
        // for tiles().
        auto *tile = new _MenuTile(tiles.at(i), card);
        m_tiles << tile;
        rows->addWidget(tile);
    }
    col->addWidget(card);
}

// ---- the entries ------------------------------------------------------------

QString ProfileMenu::_themeLabel(ThemeMode mode)
{
    // The labels match the rows of the theme dialog. system breaks out of the switch to the shared
    // fallback label after it.
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("浅色");
    case ThemeMode::dark: return QStringLiteral("深色");
    case ThemeMode::system: break;
    }
    return QStringLiteral("跟随系统");
}

QString ProfileMenu::_localeLabel(const QString &locale)
{
    // Keeps the part before the first '_' and then before the first '-', so en, en_US and en-GB
    // all read "English". Every other locale, an empty one included, shows the Simplified Chinese
    // label.
    return locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0) == QLatin1String("en")
               ? QStringLiteral("English")
               : QStringLiteral("简体中文");
}

QString ProfileMenu::versionText() { return QStringLiteral("v") + AppInfo::version(); }

QList<_MenuSection *> ProfileMenu::sections(QWidget *page, Container *container, const Figures &figures)
{
    // The QPointer turns null if the page is destroyed, so each action checks it before use. The
    // container pointer is captured as a raw pointer and is not checked, except in the
    // account-page actions.
    const QPointer<QWidget> at(page);
    // A factory that makes one tap action per account page. It captures which by value, so each
    // tile opens its own page.
    const auto accountPage = [at, container](AccountPage which) {
        return [at, container, which] {
            if (at && container)
                openAccountPage(at, which, *container);
        };
    };
    const QList<_MenuTile::Spec> account = {
        {LineIconKind::box, kTeal, QStringLiteral("套餐背包"), {}, {}, false, accountPage(AccountPage::backpack)},
        {LineIconKind::wallet, kGreen, QStringLiteral("充值余额"), {}, {}, false, accountPage(AccountPage::topUp)},
        {LineIconKind::receipt, kOrange, QStringLiteral("我的订单"), {}, {}, false, accountPage(AccountPage::orders)},
        {LineIconKind::people,
         kDeepPurple,
         QStringLiteral("邀请好友"),
         {},
         QStringLiteral("赚佣金"),
         true,
         [at, container] {
             // The invite sheet runs as a detached task logged under lcUi, so the tap handler
             // returns at once.
             if (at)
                 detachTask(_InviteSheet::_showInviteDialog(at, container), lcUi(),
                            QStringLiteral("[ui] invitation sheet"));
         }},
    };
    // Zero or fewer open tickets give an empty string, and so no badge. Three give "3条进行中", placed
    // in the Spec's badge slot with highlight off, so it shows in the error-container colours.
    const QString tickets =
        figures.openTickets >= 1 ? QStringLiteral("%1条进行中").arg(figures.openTickets) : QString();
    const QList<_MenuTile::Spec> support = {
        {LineIconKind::globe,
         kBlue600,
         QStringLiteral("社区"),
         {},
         {},
         false,
         [at, container] {
             if (at)
                 _CommunitySheet::_showCommunitySheet(at, container);
         }},
        {LineIconKind::headset,
         kBlue,
         QStringLiteral("工单支持"),
         {},
         tickets,
         false,
         [at, container] {
             // The ticket list is created without a parent and handed to the nearest PageStack.
             if (at)
                 pushPage(at, new TicketListPage(nullptr, container));
         }},
        {LineIconKind::openInBrowser,
         kTeal,
         QStringLiteral("在浏览器中打开面板"),
         {},
         {},
         false,
         [at, container] {
             if (at)
                 detachTask(_openInBrowser(at, container), lcUi(), QStringLiteral("[ui] opening the panel"));
         }},
    };
    // Theme and locale are copied into the lambdas, so each dialog opens preselected with the
    // value the menu showed when it was built.
    const ThemeMode theme = figures.theme;
    const QString locale = figures.locale;
    const QList<_MenuTile::Spec> app = {
        {LineIconKind::palette,
         kIndigo,
         QStringLiteral("主题外观"),
         _themeLabel(theme),
         {},
         false,
         [at, container, theme] {
             if (at)
                 detachTask(_showThemeDialog(at, container, theme), lcUi(), QStringLiteral("[ui] theme dialog"));
         }},
        {LineIconKind::translate,
         kCyan700,
         QStringLiteral("语言"),
         _localeLabel(locale),
         {},
         false,
         [at, container, locale] {
             if (at)
                 detachTask(_showLanguageDialog(at, container, locale), lcUi(), QStringLiteral("[ui] language dialog"));
         }},
        {LineIconKind::info,
         kBlueGrey,
         QStringLiteral("关于 Velmora"),
         versionText(),
         {},
         false,
         [at] {
             if (at)
                 _showAboutDialog(at);
         }},
    };
    // Every section is parented to page. make() returns nullptr for an empty list, and those are
    // skipped, so the result never holds a null.
    QList<_MenuSection *> out;
    for (auto *s : {_MenuSection::make(QStringLiteral("账户"), account, page),
                    _MenuSection::make(QStringLiteral("支持"), support, page),
                    _MenuSection::make(QStringLiteral("应用"), app, page)}) {
        if (s)
            out << s;
    }
    return out;
}

// ---- dialogs ----------------------------------------------------------------

QCoro::Task<void> ProfileMenu::_showThemeDialog(QWidget *context, Container *container, ThemeMode current)
{
    // The guard tracks context across the await, so the error snackbar is shown only while that
    // screen still exists.
    ScreenGuard guard(context);
    // The order matches the row labels, so row n maps to modes.at(n - 1): choosing "浅色" returns 2,
    // which selects ThemeMode::light.
    const QList<ThemeMode> modes = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
    QDialog *dialog = choiceDialog(context, QStringLiteral("主题外观"),
                                   {QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")},
                                   int(modes.indexOf(current)));
    const int chosen = co_await openDialog(dialog);
    if (chosen < 1 || chosen > modes.size())
        co_return; // dismissed: nothing is written
    try {
        // Only the provider is written here. The page shows the new value through its own watch on
        // themeModeProvider, which rebuilds the menu.
        co_await container->notifier(themeModeProvider)->set(modes.at(chosen - 1));
    } catch (const std::exception &e) {
        // A failed save is logged and, while the screen lives, reported; the exception does not
        // leave the task.
        qCDebug(lcUi).noquote() << "[ui] saving the theme failed:" << exceptionText(e);
        if (guard)
            Snackbar::show(guard.get(), QStringLiteral("设置未能保存"), SnackKind::error);
    }
}

QCoro::Task<void> ProfileMenu::_showLanguageDialog(QWidget *context, Container *container, QString current)
{
    ScreenGuard guard(context);
    // Index 0 is zh and index 1 is en, matching the rows. The preselected row uses the same test
    // as _localeLabel, so a current value of en_US preselects English.
    const QStringList locales = {QStringLiteral("zh"), QStringLiteral("en")};
    QDialog *dialog =
        choiceDialog(context, QStringLiteral("语言"), {QStringLiteral("简体中文"), QStringLiteral("English")},
                     _localeLabel(current) == QLatin1String("English") ? 1 : 0);
    const int chosen = co_await openDialog(dialog);
    if (chosen < 1 || chosen > locales.size())
        co_return;
    try {
        // As with the theme, the page's watch on localeProvider refreshes the tile once this write
        // lands.
        co_await container->notifier(localeProvider)->set(locales.at(chosen - 1));
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "[ui] saving the language failed:" << exceptionText(e);
        if (guard)
            Snackbar::show(guard.get(), QStringLiteral("设置未能保存"), SnackKind::error);
    }
}

void ProfileMenu::_showAboutDialog(QWidget *context)
{
    // The box is non-modal: open() shows it and returns at once, and WA_DeleteOnClose frees it
    // when it closes.
    auto *box = new QMessageBox(context ? context->window() : nullptr);
    box->setObjectName(QStringLiteral("aboutDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("关于 Velmora"));
    box->setTextFormat(Qt::RichText);
    // The version is HTML-escaped because the box renders its text as rich text.
    box->setText(QStringLiteral("<h3>Velmora</h3><p>%1</p>").arg(versionText().toHtmlEscaped()));
    box->setInformativeText(QStringLiteral("© 2026 Velmora. 保留所有权利。"));
    const QImage logo(QStringLiteral(":/brand/images/logo.png")); // not kept in the pixmap cache
    // If the resource cannot be loaded, the box keeps its default icon; otherwise the logo is
    // scaled to fit 64×64 with its proportions kept.
    if (!logo.isNull())
        box->setIconPixmap(QPixmap::fromImage(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
}

QCoro::Task<void> ProfileMenu::_openInBrowser(QWidget *context, Container *container)
{
    ScreenGuard guard(context);
    try {
        // Holding the shared_ptr keeps the adapter alive across the network await.
        const std::shared_ptr<PanelAdapter> adapter = container->read(panelAdapterProvider);
        const QString text = co_await adapter->getQuickLoginUrl();
        // StrictMode together with the validity and relative checks turns a malformed or relative
        // answer into a PanelException. The catch below then reports it like any other failure.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            throw PanelException(QStringLiteral("无效链接"));
        // The screen may be gone after the network wait; in that case nothing is opened.
        if (!guard)
            co_return;
        LinkOpener::open(guard.get(), url);
    } catch (...) {
        if (guard)
            Snackbar::show(guard.get(), ErrorText::forProfile(std::current_exception()), SnackKind::error);
    }
}

QCoro::Task<void> ProfileMenu::_confirmLogout(QWidget *context, Container *container)
{
    // Without a context there is nowhere to show the overlay, so the task ends before anything
    // changes.
    if (!context)
        co_return;
    // In the window over a dimmed backdrop, as every other confirmation.
    OverlayDialog *dialog =
        OverlayDialog::openMessage(context, QStringLiteral("确认退出"), QStringLiteral("确定要退出登录吗？"),
                                   {QStringLiteral("取消"), QStringLiteral("退出")}, 1);
    dialog->content()->setObjectName(QStringLiteral("logoutDialog"));
    const QList<QPushButton *> buttons = dialog->buttons();
    // Naming assumes buttons() lists them in the order given to openMessage: cancel first, confirm
    // second.
    buttons.at(0)->setObjectName(QStringLiteral("cancel"));
    buttons.at(1)->setObjectName(QStringLiteral("confirm"));
    const OneShot<QVariant> answer = dialog->result();
    // Only QVariant(1), the second button, goes on to sign out; any other answer ends the task
    // with nothing changed.
    if ((co_await answer) != QVariant(1))
        co_return;
    // The tunnel ends and the system proxy is put back before the account is
    // forgotten: nothing of this account keeps running once the sign-in
    // screen shows. The wait is bounded and never fails. The rest does not
    // wait for this screen, which the sign-out replaces.
    co_await container->read(tunnelServiceProvider)->disconnectAndClear();
    detachTask(container->notifier(authNotifierProvider)->logout(), lcAuth(), QStringLiteral("[auth] sign-out"));
}
