/*
 * Builds the rules tab: a fixed app bar with the title and the help button sits above a scroll
 * area, and the column of blocks inside that area is created by build() the first time the tab is
 * shown. The block accessors and entries() go through built(), which forces that build, so asking
 * for a block also builds the tab. After construction, two container hooks drive the page: the
 * tunnel status shows or hides the connected banner, and a theme switch queues followTheme().
 * followTheme() swaps the whole column for a freshly built one and carries over the typed texts,
 * the tab and the scroll position. Edits that must reach a running tunnel go through the shared
 * RulesReconnect, while route and backup actions run as detached tasks against the app-route
 * notifier.
 */
#include "pages/rules/rules_page.h"

#include "pages/rules/add_app_sheet.h"
#include "pages/rules/app_options_sheet.h"
#include "pages/rules/app_presets.h"
#include "pages/rules/connection_log_panel.h"
#include "pages/rules/custom_app_dialog.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/default_rules_section.h"
#include "pages/rules/rule_set_update_card.h"
#include "pages/rules/rules_backup_actions.h"
#include "pages/rules/rules_font.h"
#include "pages/rules/rules_reconnect.h"
#include "pages/rules/switch_sections.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/settings_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/line_icon.h"
#include "widgets/overlay_dialog.h"
#include "widgets/plain_label.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Vertical spacing between the blocks of the column.
constexpr int kGap = 14;
// Widest the column gets; applyMargins centres it in a wider viewport by splitting the excess
// between the side margins.
constexpr int kMaxColumn = 680;

// The orange band shown while the tunnel is connected.
QWidget *connectedBanner(QWidget *parent)
{
    const QColor amber = StatusColors::amber();
    QColor bg = amber;
    // Background tint: the amber at 20% opacity in a dark theme and 13% in a light one.
    bg.setAlphaF(Theme::isDark() ? 0.2 : 0.13);
    QColor border = amber;
    border.setAlphaF(0.45);
    // In a light theme the text uses the amber with its HSL lightness lowered by 0.2 (clamped at
    // 0); in a dark theme it uses the amber as is.
    const QColor text = Theme::isDark() ? amber : _darken(amber, 0.2);
    auto *band = new QFrame(parent); // _ConnectedBanner
    band->setObjectName(QStringLiteral("connectedBanner"));
    // HexArgb writes the colours as #AARRGGBB, so the tints keep their alpha inside the style
    // sheet.
    band->setStyleSheet(
        QStringLiteral("#connectedBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(bg.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *icon = new PlainLabel(band);
    icon->setPixmap(LineIcon::pixmap(LineIconKind::info, text, 18, band->devicePixelRatioF()));
    // Top-aligned so the icon stays beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new PlainLabel(QStringLiteral("代理已连接，修改规则后需重新连接才能生效"), band);
    label->setObjectName(QStringLiteral("bannerText"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(text.name()));
    // Stretch 1 gives the label all the width left after the icon, and its word wrap fills that
    // width.
    row->addWidget(label, 1);
    return band;
}

} // namespace

QString RulesPage::helpText()
{
    // The empty strings become the blank lines between the groups once the list is joined with
    // newlines.
    return QStringList{
        QStringLiteral("规则优先级（从高到低）："),
        QStringLiteral("1. 应用分流规则（代理/直连）"),
        QStringLiteral("2. 自定义代理规则"),
        QStringLiteral("3. 自定义直连规则"),
        QStringLiteral("4. 系统内置规则（局域网直连、CN 直连）"),
        QStringLiteral("5. 默认出站（代理）"),
        QString(),
        QStringLiteral("应用分流："),
        QStringLiteral("• 为指定应用的域名设置独立的代理/直连策略"),
        QStringLiteral("• 可选择特定节点（仅作标记，实际走主连接）"),
        QString(),
        QStringLiteral("TUN 模式："),
        QStringLiteral("• 开启后接管系统全部流量（含 UDP）"),
        QStringLiteral("• 关闭时仅代理 HTTP/SOCKS5 流量"),
        QString(),
        QStringLiteral("局域网代理："),
        QStringLiteral("• 开启后局域网内其他设备可通过此电脑访问代理"),
        QString(),
        QStringLiteral("修改后需重新连接才能生效。"),
    }
        .join(QLatin1Char('\n'));
}

// A null container falls back to Container::current(). The reconnector and the backup actions get
// the resolved pointer, because m_container is declared, and so initialised, before them.
RulesPage::RulesPage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current()),
      m_reconnect(std::make_shared<RulesReconnect>(m_container)),
      m_backup(std::make_unique<_RulesBackupActions>(this, m_container))
{
    setObjectName(QStringLiteral("rulesPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *appBar = new QWidget(this);
    auto *barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(20, 10, 12, 10);
    m_title = new PlainLabel(QStringLiteral("规则"), appBar);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    barRow->addWidget(m_title);
    barRow->addStretch(1);
    m_help = new QToolButton(appBar);
    m_help->setAutoRaise(true);
    m_help->setCursor(Qt::PointingHandCursor);
    m_help->setToolTip(QStringLiteral("规则说明"));
    m_help->setAccessibleName(QStringLiteral("规则说明"));
    m_help->setIconSize(QSize(22, 22));
    barRow->addWidget(m_help);
    connect(m_help, &QToolButton::clicked, this, &RulesPage::_showHelp);
    outer->addWidget(appBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The filter lets eventFilter re-centre the column each time the viewport is resized.
    m_scroll->viewport()->installEventFilter(this);
    outer->addWidget(m_scroll, 1);
    // The blocks wait for the first show: most runs never open this tab, and
    // its blocks hold more memory than the rest of the window together.
    m_lazy = new BuildWhenShown(this, [this] { build(); });

    // Only the banner follows the status here. build() sets the banner's first visibility itself
    // from the status read at that moment.
    m_container->watch(
        tunnelStatusProvider, [](TunnelStatus s) { return s == TunnelStatus::connected; }, this,
        [this](bool connected) {
            // Before the first build there is no banner to show or hide.
            if (m_banner)
                m_banner->setVisible(connected);
        });
    // The blocks take the theme's colours when built; a switch of the theme
    // builds them again. Queued, so that the theme has been applied, in
    // whichever order the watchers of the setting run.
    m_container->listen(themeModeProvider, this,
                        [this](ThemeMode, ThemeMode) { QTimer::singleShot(0, this, [this] { followTheme(); }); });
}

void RulesPage::build()
{
    // The theme is read once per build, and every block takes the colours of this moment.
    // m_builtDark lets followTheme tell whether a rebuild is needed.
    const ColorScheme &cs = Theme::scheme();
    m_builtDark = Theme::isDark();
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 700;").arg(cs.onSurface.name()));
    m_help->setIcon(LineIcon::icon(LineIconKind::help, cs.onSurface, 22));

    // Parented to the scroll area until setWidget at the end of build hands it over.
    auto *body = new QWidget(m_scroll);
    m_column = new QVBoxLayout(body);
    m_column->setSpacing(kGap);

    // Shared by the custom rules block and the PAC switch; each call starts a separate detached
    // reconnect request.
    auto reconnect = [this] {
        detachTask(_reconnectIfConnected(), lcUi(), QStringLiteral("[ui] rules page reconnectIfConnected"));
    };
    _CustomRulesCallbacks callbacks;
    callbacks.showAddAppSheet = [this] { _showAddAppSheet(); };
    callbacks.showAddCustomAppDialog = [this] { _showAddCustomAppDialog(); };
    callbacks.showAppOptions = [this](AppRoute r) { _showAppOptions(std::move(r)); };
    callbacks.exportRules = [this] {
        detachTask(m_backup->_exportRules(), lcUi(), QStringLiteral("[ui] rules backup"));
    };
    callbacks.importRules = [this] {
        detachTask(m_backup->_importRules(), lcUi(), QStringLiteral("[ui] rules import"));
    };
    callbacks.reconnectIfConnected = reconnect;

    m_banner = connectedBanner(body);
    m_banner->setVisible(m_container->read(tunnelStatusProvider) == TunnelStatus::connected);
    m_tun = new _TunModeSection(m_container, body);
    m_fragment = new _FragmentSection(m_container, body);
    m_custom = new _CustomRulesSection(m_container, callbacks, body);
    m_pac = new _PacModeSection(m_container, reconnect, body);
    m_defaults = new _DefaultRulesSection(m_container, body);
    m_log = new _MacLogPanel(m_container, body);
    // The card's lambda captures its own copy of the shared pointer, so each request it makes can
    // hand request() a reference that keeps the state alive.
    const std::shared_ptr<RulesReconnect> reconnector = m_reconnect;
    m_ruleSets = new RuleSetUpdateCard(
        m_container,
        [reconnector] { return RulesReconnect::request(reconnector, RulesReconnect::Target::selectedServer); }, body);
    m_lan = new _LanProxySection(m_container, body);
    // The column is filled in entries() order, banner first.
    for (QWidget *w : entries())
        m_column->addWidget(w);
    m_column->addSpacing(16); // the tab already ends above the navigation bar
    m_column->addStretch(1);
    m_scroll->setWidget(body);
    // First call that has effect, since applyMargins returns early while m_column is null,
    // including for resizes that came before the build.
    applyMargins();
}

void RulesPage::followTheme()
{
    // Two theme modes that resolve to the same darkness cause no rebuild.
    if (!isBuilt() || Theme::isDark() == m_builtDark)
        return; // an unbuilt tab takes the theme of the moment it is built in
    // What the user was doing stays: the tab of the custom rules, the texts
    // typed into its fields and into the log's search, the scroll position.
    const int tab = m_custom->selectedTab();
    const QString proxyText = m_custom->proxyInput()->field()->text();
    const QString directText = m_custom->directInput()->field()->text();
    const QString query = m_log->searchField()->text();
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // takeWidget detaches the old column before build's setWidget, which would otherwise destroy
    // it at once; the deletion is deferred instead.
    QWidget *old = m_scroll->takeWidget();
    old->hide();
    old->deleteLater(); // a control of it may be in the middle of its own signal
    // build() reassigns every block pointer, so the values saved above are restored into the new
    // blocks.
    build();
    m_custom->selectTab(tab);
    m_custom->proxyInput()->field()->setText(proxyText);
    m_custom->directInput()->field()->setText(directText);
    m_log->searchField()->setText(query);
    // Once the new column is laid out and the scroll range is known again.
    QTimer::singleShot(0, this, [this, scrolled] { m_scroll->verticalScrollBar()->setValue(scrolled); });
}

RulesPage::~RulesPage() = default;

QList<QWidget *> RulesPage::entries() const
{
    built();
    return {m_banner, m_tun, m_fragment, m_custom, m_pac, m_defaults, m_log, m_ruleSets, m_lan};
}

// isHidden reads the banner's own hidden flag, so this is true when the tunnel is connected even
// while the tab itself is off screen.
bool RulesPage::bannerShown() const { return !built()->m_banner->isHidden(); }

void RulesPage::_showHelp()
{
    OverlayDialog::openMessage(this, QStringLiteral("规则说明"), helpText(), {QStringLiteral("了解了")});
}

QCoro::Task<void> RulesPage::_reconnectIfConnected()
{
    // The result of the request is dropped.
    co_await RulesReconnect::request(m_reconnect, RulesReconnect::Target::connectedServer);
}

void RulesPage::_showAddAppSheet()
{
    // The add callback captures only the container, not the page. The custom-app callback goes
    // through a QPointer, so it does nothing once the page is gone.
    Container *c = m_container;
    QPointer<RulesPage> self(this);
    auto *sheet = new _AddAppSheet(
        offeredPresets(c->read(appRoutesProvider)),
        [c](AppPreset preset) {
            detachTask(c->notifier(appRoutesProvider)->add(preset.toRoute()), lcUi(),
                       QStringLiteral("[ui] adding a preset route"));
        },
        [self] {
            if (self)
                self->_showAddCustomAppDialog();
        });
    SheetOptions options;
    // The sheet takes three quarters of the height; the options sheet takes 0.85.
    options.heightFraction = 0.75;
    BottomSheet::open(this, sheet, options);
}

void RulesPage::_showAddCustomAppDialog()
{
    Container *c = m_container;
    OverlayDialog::open(this, new _AddCustomAppDialog([c](AppRoute route) {
                            detachTask(c->notifier(appRoutesProvider)->add(std::move(route)), lcUi(),
                                       QStringLiteral("[ui] adding a custom route"));
                        }));
}

void RulesPage::_showAppOptions(AppRoute route)
{
    Container *c = m_container;
    // Saving replaces the route through updateRoute, and deleting removes it by id. Both callbacks
    // capture only the container.
    auto *sheet = new _AppOptionsSheet(
        c, std::move(route),
        [c](AppRoute updated) {
            detachTask(c->notifier(appRoutesProvider)->updateRoute(std::move(updated)), lcUi(),
                       QStringLiteral("[ui] saving a route"));
        },
        [c](QString id) {
            detachTask(c->notifier(appRoutesProvider)->remove(std::move(id)), lcUi(),
                       QStringLiteral("[ui] deleting a route"));
        });
    SheetOptions options;
    options.heightFraction = 0.85;
    BottomSheet::open(this, sheet, options);
}

void RulesPage::applyMargins()
{
    if (!m_column)
        return;
    const int w = m_scroll->viewport()->width();
    // With a 1000px viewport the side margin is (1000 - 680) / 2 = 160, leaving a 680px column. At
    // 680px or less, each side is 16px.
    const int side = w > kMaxColumn ? (w - kMaxColumn) / 2 : 16;
    m_column->setContentsMargins(side, 8, side, 0);
}

bool RulesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        applyMargins();
    // The event always continues to the viewport, so the resize itself is still handled.
    return QWidget::eventFilter(watched, event);
}
