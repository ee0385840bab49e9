/*
 * Shows a read-only list of the built-in routing rows for the current proxy mode and, in rules
 * mode only, a switch that stores whether unmatched traffic goes to the proxy. The constructor
 * builds two panels in the section body: a rows container, which is rebuilt from scratch each
 * time, and a switch panel that stays the same widget. It then listens to four providers: proxy
 * mode, the final-proxy flag, PAC and TUN. Any change calls rebuild, which reads all four and asks
 * ConnectRequest where unmatched traffic goes. It then regenerates the entries with entriesFor,
 * updates the count badge and replaces every row widget. The switch only saves the setting; the
 * rows change through the listener.
 */
#include "pages/rules/default_rules_section.h"

#include "pages/rules/rules_font.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "services/connect_request.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const _BlockStyle kStyle{QColor(0x64, 0x74, 0x8B), QColor(0xF1, 0xF5, 0xF9), LineIconKind::list};

// The badge is built with no parent because it is made while the base-class arguments are
// evaluated. The section gets it back through trailing() and reparenting is left to the section
// block.
QLabel *makeBadge(QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *badge = new PlainLabel(parent);
    badge->setObjectName(QStringLiteral("rulesCountBadge"));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 9px;"
                                        " font-size: 11px; font-weight: 600;")
                             .arg(cs.onSecondaryContainer.name(), cs.secondaryContainer.name()));
    return badge;
}

} // namespace

// Always yields the same four leading rows and the same final row. Rules mode adds one more before
// the final row, so the list has 5 rows in other modes and 6 in rules mode. Only the final row
// depends on `unmatchedToProxy`.
QList<_RuleEntry> _DefaultRulesSection::entriesFor(ProxyMode mode, bool unmatchedToProxy)
{
    const QColor green(0x10, 0xB9, 0x81), orange(0xF5, 0x9E, 0x0B), grey(0x64, 0x74, 0x8B), blue(0x3B, 0x82, 0xF6),
        violet(0x8B, 0x5C, 0xF6), red(0xEF, 0x44, 0x44);
    // The tile is the icon's own hue at 14% opacity, so the icon draws in full colour on a tinted
    // square of the same hue.
    auto tile = [](QColor c) {
        c.setAlphaF(0.14);
        return c;
    };
    const QString direct = QStringLiteral("直连"), proxy = QStringLiteral("代理");
    QList<_RuleEntry> rows;
    rows << _RuleEntry{LineIconKind::devices,
                       tile(green),
                       green,
                       QStringLiteral("局域网地址"),
                       QStringLiteral("LAN"),
                       QStringLiteral("127.0.0.0/8 · 10.0.0.0/8 · 192.168.0.0/16"),
                       direct,
                       false};
    rows << _RuleEntry{LineIconKind::flag,
                       tile(red),
                       red,
                       QStringLiteral("中国大陆域名"),
                       QStringLiteral("GEOIP CN"),
                       QStringLiteral("*.cn 及国内 CDN，智能分流下直连"),
                       direct,
                       false};
    rows << _RuleEntry{LineIconKind::cloud,
                       tile(grey),
                       grey,
                       QStringLiteral("Apple 服务"),
                       QStringLiteral("Apple CDN"),
                       QStringLiteral("iCloud · App Store · 系统更新"),
                       direct,
                       false};
    rows << _RuleEntry{LineIconKind::search,
                       tile(blue),
                       blue,
                       QStringLiteral("Google 服务"),
                       QStringLiteral("Google API"),
                       QStringLiteral("搜索 · Gmail · Drive · YouTube"),
                       proxy,
                       true};
    // The foreign-domain row exists only in rules mode. It is why the count shown in the badge
    // differs between modes.
    if (mode == ProxyMode::rules)
        rows << _RuleEntry{LineIconKind::globe,
                           tile(violet),
                           violet,
                           QStringLiteral("已知境外域名"),
                           QStringLiteral("GEOSITE !CN"),
                           QStringLiteral("Twitter · GitHub · Netflix · Telegram 等"),
                           proxy,
                           true};
    // Both the pill text and its colour set follow `unmatchedToProxy`. With true the row reads
    // "代理" in the primary-container colours; with false it reads "直连" in the secondary-container
    // colours.
    rows << _RuleEntry{LineIconKind::more,
                       tile(orange),
                       orange,
                       QStringLiteral("其余流量"),
                       QStringLiteral("MATCH"),
                       QStringLiteral("未匹配规则的所有流量"),
                       unmatchedToProxy ? proxy : direct,
                       unmatchedToProxy};
    return rows;
}

_DefaultRuleTile::_DefaultRuleTile(const _RuleEntry &e, QWidget *parent) : QWidget(parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 14, 10);
    row->setSpacing(12);
    auto *icon = new PlainLabel(this);
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(LineIcon::pixmap(e.icon, e.iconColour, 18, devicePixelRatioF()));
    // HexArgb keeps the 14% alpha set by tile(). The default name() form would drop the alpha and
    // paint an opaque square.
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(e.tileColour.name(QColor::HexArgb)));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *title = new PlainLabel(e.title, this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(cs.onSurface.name()));
    titleRow->addWidget(title);
    auto *tag = new PlainLabel(e.tag, this);
    tag->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(cs.onSurfaceVariant.name()));
    titleRow->addWidget(tag, 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *description = new _ElidedLabel(this);
    description->setFullText(e.description);
    description->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.onSurfaceVariant.name()));
    texts->addWidget(description);
    row->addLayout(texts, 1);
    auto *pill = new PlainLabel(e.actionLabel, this);
    pill->setObjectName(QStringLiteral("actionPill"));
    // `proxy` on the entry picks the pill colours only; the text comes from actionLabel.
    const QColor bg = e.proxy ? cs.primaryContainer : cs.secondaryContainer;
    const QColor fg = e.proxy ? cs.onPrimaryContainer : cs.onSecondaryContainer;
    pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px;"
                                       " font-size: 12px; font-weight: 600;")
                            .arg(fg.name(), bg.name()));
    row->addWidget(pill, 0, Qt::AlignVCenter);
}

_DefaultRulesSection::_DefaultRulesSection(Container *container, QWidget *parent)
    : _SectionBlock(kStyle, QStringLiteral("内置规则"), QStringLiteral("Rules · 只读"), {}, makeBadge(nullptr), parent),
      m_container(container)
{
    // trailing() hands back the widget passed to the base as makeBadge(nullptr), so the cast
    // matches what was built.
    m_badge = static_cast<QLabel *>(trailing());
    m_rows = new QWidget(this);
    auto *column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    body()->addWidget(m_rows);
    // The switch stays one widget (shown in rules mode only): it must outlive
    // its own click, which rebuilds the rows above it.
    m_final = new QWidget(this);
    auto *finalColumn = new QVBoxLayout(m_final);
    finalColumn->setContentsMargins(0, 0, 0, 0);
    finalColumn->setSpacing(0);
    finalColumn->addWidget(new _BlockDivider(m_final));
    m_finalRow = new _SwitchRow(QStringLiteral("未匹配流量走代理"), QString(), m_final);
    finalColumn->addWidget(m_finalRow);
    body()->addWidget(m_final);
    // Saves the new value without awaiting it and without reconnecting, hence the message that the
    // change takes effect after reconnecting. The rows are refreshed by the listener on
    // defaultFinalProxyProvider, not here.
    connect(m_finalRow->toggle(), &ToggleSwitch::switched, this, [this](bool on) {
        detachTask(m_container->notifier(defaultFinalProxyProvider)->setValue(on), lcUi(),
                   QStringLiteral("[ui] saving the unmatched-traffic switch"));
        Snackbar::show(this, QStringLiteral("设置已保存，重新连接后生效"), SnackKind::plain, 2000);
    });
    // PAC (outside TUN) sends unmatched traffic to the proxy whatever the
    // switch says, so those two settings change the rows too.
    auto again = [this](const auto &, const auto &) { rebuild(); };
    container->listen(proxyModeProvider, this, again);
    container->listen(defaultFinalProxyProvider, this, again);
    container->listen(pacModeProvider, this, again);
    container->listen(tunModeProvider, this, again);
    // Fills the rows, badge and switch before any provider changes.
    rebuild();
}

QString _DefaultRulesSection::badgeText() const { return m_badge->text(); }

// Returns null when the switch panel is hidden, which rebuild does outside rules mode.
_SwitchRow *_DefaultRulesSection::finalRow() const { return m_final->isHidden() ? nullptr : m_finalRow; }

void _DefaultRulesSection::rebuild()
{
    const ProxyMode mode = m_container->read(proxyModeProvider);
    const bool finalProxy = m_container->read(defaultFinalProxyProvider);
    // The settings that decide the final outbound, read as the connect reads them.
    ConnectRequest settings;
    settings.proxyMode = mode;
    settings.defaultFinalProxy = finalProxy;
    settings.pacMode = m_container->read(pacModeProvider);
    settings.tunMode = m_container->read(tunModeProvider);
    // unmatchedToProxy is computed by ConnectRequest from the same four settings, so the final row
    // agrees with what connecting produces. For example, the comment above says PAC outside TUN
    // routes unmatched traffic to the proxy even when the switch is off.
    m_entries = entriesFor(mode, settings.unmatchedToProxy());
    // For example, 6 entries in rules mode read "6 条".
    m_badge->setText(QString::number(m_entries.size()) + QStringLiteral(" 条"));

    auto *column = static_cast<QVBoxLayout *>(m_rows->layout());
    // Taking item 0 until none is left empties the layout. Both the widget and its layout item are
    // deleted, dividers included, so nothing from the previous mode lingers.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Dividers go only between rows: n entries give n−1 dividers.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            column->addWidget(new _BlockDivider(m_rows));
        column->addWidget(new _DefaultRuleTile(m_entries.at(i), m_rows));
    }
    // The panel is hidden rather than deleted, so finalRow() can return null without the switch
    // being destroyed.
    m_final->setVisible(mode == ProxyMode::rules);
    // Sets the toggle to the stored value on every rebuild, so it also follows changes made
    // elsewhere.
    m_finalRow->toggle()->showState(finalProxy);
    // The subtitle warns about the consequence of the current choice, so it swaps with the value.
    m_finalRow->setSubtitle(finalProxy ? QStringLiteral("关闭后，未收录的境外网站可能无法访问")
                                       : QStringLiteral("未匹配的域名/IP 将直连，可能影响境外访问"));
}
