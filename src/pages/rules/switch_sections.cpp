/*
 * Builds the four switch blocks of the rules tab, each a _SectionBlock whose rows go into body().
 * Every constructor registers Container watches that copy the stored setting into its switch
 * through showState, and connects the switch's switched signal to an asynchronous write through
 * the setting's notifier. The PAC and LAN blocks instead route all their watches into a refresh
 * method that reads several providers at once and decides which notes show. The PAC write waits
 * for the save before running the reconnect callback. _ProxyAddressCard holds one copyable address
 * for the LAN block.
 */
#include "pages/rules/switch_sections.h"

#include "pages/rules/rules_font.h"
#include "platform/async/detach.h"
#include "platform/gui/desktop/clipboard.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "services/singbox_core.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each style lists the accent, the light-theme header colour and the header icon, in _BlockStyle's
// field order.
const _BlockStyle kTunStyle{QColor(0x63, 0x66, 0xF1), QColor(0xEE, 0xF2, 0xFF), LineIconKind::globe};
const _BlockStyle kFragmentStyle{QColor(0x0E, 0xA5, 0xE9), QColor(0xE0, 0xF2, 0xFE), LineIconKind::cut};
const _BlockStyle kPacStyle{QColor(0x10, 0xB9, 0x81), QColor(0xD1, 0xFA, 0xE5), LineIconKind::filter};
const _BlockStyle kLanStyle{QColor(0xF5, 0x9E, 0x0B), QColor(0xFE, 0xF3, 0xC7), LineIconKind::wifi};

// Colour for informational notes, taken from the theme at the moment a note is built.
QColor muted() { return Theme::scheme().onSurfaceVariant; }

// The warning colour of a note line: amber, darker on a light surface.
QColor warningColour() { return Theme::isDark() ? StatusColors::amber() : _darken(StatusColors::amber(), 0.12); }

} // namespace

// ---- TUN --------------------------------------------------------------------

_TunModeSection::_TunModeSection(Container *container, QWidget *parent)
    : _SectionBlock(kTunStyle, QStringLiteral("TUN 全局接管"), QStringLiteral("虚拟网卡模式"), {}, nullptr, parent)
{
    m_row = new _SwitchRow(QStringLiteral("代理全部网络流量"), QStringLiteral("关闭后仅代理 HTTP/SOCKS5 应用"), this);
    body()->addWidget(m_row);
    // The divider and the warning share one wrapper, so a single setVisible hides both and no
    // stray divider stays under the switch.
    m_warning = new QWidget(this);
    auto *column = new QVBoxLayout(m_warning);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new _BlockDivider(m_warning));
    column->addWidget(new _NoteLine(LineIconKind::warning, QStringLiteral("Windows TUN 模式需要以管理员权限运行"),
                                    warningColour(), m_warning));
    body()->addWidget(m_warning);

    // The note follows the stored setting: it appears once the saved value is on, not merely when
    // the switch is flipped.
    container->watch(tunModeProvider, this, [this](bool on) {
        m_row->toggle()->showState(on);
        m_warning->setVisible(on);
    });
    // The handler captures only the container, so it does not reach into the section; the save
    // runs detached with a label for the lcUi log category.
    connect(m_row->toggle(), &ToggleSwitch::switched, this, [container](bool on) {
        detachTask(container->notifier(tunModeProvider)->setValue(on), lcUi(),
                   QStringLiteral("[ui] saving the TUN switch"));
    });
}

// isHidden reads the widget's own visibility flag, so this reports the watch's decision even while
// the whole section is off screen.
bool _TunModeSection::warningShown() const { return !m_warning->isHidden(); }

// ---- TLS fragmentation ------------------------------------------------------

_FragmentSection::_FragmentSection(Container *container, QWidget *parent)
    : _SectionBlock(kFragmentStyle, QStringLiteral("TLS 分片"), QStringLiteral("绕过 SNI 封锁"), {}, nullptr, parent)
{
    m_record = new _SwitchRow(QStringLiteral("Record 分片（推荐）"),
                              QStringLiteral("拆分 TLS Client Hello，零延迟，全平台通用"), this);
    body()->addWidget(m_record);
    // Dividers sit between the two switches and before the note.
    addDivider();
    m_deep = new _SwitchRow(QStringLiteral("TCP 深度分片"), QStringLiteral("无法连接时尝试开启后重新连接，会略增延迟"),
                            this);
    body()->addWidget(m_deep);
    addDivider();
    body()->addWidget(new _NoteLine(LineIconKind::info,
                                    QStringLiteral("Reality 节点已内建抗封锁能力，分片设置对其无效"), muted(), this));

    // The two fragmentation settings are watched separately and never affect each other.
    container->watch(recordFragmentProvider, this, [this](bool on) { m_record->toggle()->showState(on); });
    container->watch(deepFragmentProvider, this, [this](bool on) { m_deep->toggle()->showState(on); });
    connect(m_record->toggle(), &ToggleSwitch::switched, this, [container](bool on) {
        detachTask(container->notifier(recordFragmentProvider)->setValue(on), lcUi(),
                   QStringLiteral("[ui] saving record fragmentation"));
    });
    connect(m_deep->toggle(), &ToggleSwitch::switched, this, [container](bool on) {
        detachTask(container->notifier(deepFragmentProvider)->setValue(on), lcUi(),
                   QStringLiteral("[ui] saving deep fragmentation"));
    });
}

// ---- PAC --------------------------------------------------------------------

_PacModeSection::_PacModeSection(Container *container, std::function<void()> reconnect, QWidget *parent)
    : _SectionBlock(kPacStyle, QStringLiteral("PAC 直连优先"), QStringLiteral("被墙域名精准代理，其余直连"), {},
                    nullptr, parent),
      m_container(container)
{
    // The subtitle starts empty; refresh sets it according to the proxy mode.
    m_row = new _SwitchRow(QStringLiteral("PAC 模式"), QString(), this);
    body()->addWidget(m_row);
    m_notes = new QWidget(this);
    auto *column = new QVBoxLayout(m_notes);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new _BlockDivider(m_notes));
    // Both note lines start empty with placeholder icons; refresh supplies icon, text and colour.
    m_status = new _NoteLine(LineIconKind::circle, QString(), muted(), m_notes);
    m_hint = new _NoteLine(LineIconKind::info, QString(), muted(), m_notes);
    // Object names let the two note lines be looked up by name.
    m_status->setObjectName(QStringLiteral("pacStatus"));
    m_hint->setObjectName(QStringLiteral("pacHint"));
    column->addWidget(m_status);
    column->addWidget(m_hint);
    body()->addWidget(m_notes);

    // Both watches ignore their argument and call refresh, which reads the two settings together.
    container->watch(pacModeProvider, this, [this](bool) { refresh(); });
    container->watch(proxyModeProvider, this, [this](ProxyMode) { refresh(); });
    connect(m_row->toggle(), &ToggleSwitch::switched, this, [this, reconnect](bool on) {
        // The setting is saved first, so the reconnect sends the new value.
        detachTask(
            [](ScreenGuard<_PacModeSection> guard, Container *c, bool value,
               std::function<void()> then) -> QCoro::Task<void> {
                co_await c->notifier(pacModeProvider)->setValue(value);
                // After the save finishes, reconnect runs only if the guard still holds and a
                // callback was given; if the section has gone while saving, nothing more happens.
                if (guard && then)
                    then();
            }(ScreenGuard(this), m_container, on, reconnect),
            lcUi(), QStringLiteral("[ui] saving the PAC switch"));
    });
}

void _PacModeSection::refresh()
{
    // PAC is usable only in the rules proxy mode.
    const bool usable = m_container->read(proxyModeProvider) == ProxyMode::rules;
    const bool pac = m_container->read(pacModeProvider);
    m_row->toggle()->setEnabled(usable);
    // In any other mode the switch shows off, disabled and dimmed, while the stored setting stays
    // untouched: stored on plus a non-rules mode shows off, and returning to rules mode shows on
    // again.
    m_row->toggle()->showState(pac && usable);
    m_row->setDimmed(!usable);
    m_row->setSubtitle(usable ? QStringLiteral("浏览器默认直连，仅 Google/YouTube 等被墙域名走代理")
                              : QStringLiteral("仅智能分流模式下可用"));
    // The notes hide outside rules mode, but their texts are still set below from the stored
    // setting, so they are right when they reappear.
    m_notes->setVisible(usable);
    if (pac) {
        m_status->setContent(
            LineIconKind::checkCircle,
            QStringLiteral(
                "已启用：Google、YouTube、Twitter 等被墙域名精准代理；其余域名（含中国网站）在浏览器层直连，无代理开销"),
            StatusColors::green());
        m_hint->setContent(
            LineIconKind::info,
            QStringLiteral("自定义代理规则也会加入 PAC 列表；点击\"更新规则集\"可下载 500+ 条被墙域名列表"), muted());
    } else {
        m_status->setContent(LineIconKind::circle,
                             QStringLiteral("已关闭：所有流量经过 sing-box 精确分流，由内置规则集决定直连或代理"),
                             muted());
        m_hint->setContent(LineIconKind::info,
                           QStringLiteral("开启后国内域名直接出境，速度更快；遇到未收录的被墙域名可手动加入代理规则"),
                           muted());
    }
}

bool _PacModeSection::notesShown() const { return !m_notes->isHidden(); }

QString _PacModeSection::statusText() const { return m_status->text(); }

QString _PacModeSection::hintText() const { return m_hint->text(); }

// ---- LAN sharing ------------------------------------------------------------

_ProxyAddressCard::_ProxyAddressCard(const QString &protocol, QWidget *parent) : QFrame(parent)
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("proxyAddressCard"));
    // The selector is scoped to the card's object name so the background and rounding do not
    // spread to its child labels and button.
    setStyleSheet(
        QStringLiteral("#proxyAddressCard { background: %1; border-radius: 10px; }").arg(cs.surfaceVariant.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 6, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = new PlainLabel(protocol, this);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(cs.onSurfaceVariant.name()));
    texts->addWidget(label);
    m_address = new _ElidedLabel(this);
    m_address->setFont(rulesMonospace(13));
    m_address->setStyleSheet(QStringLiteral("color: %1;").arg(cs.onSurface.name()));
    texts->addWidget(m_address);
    row->addLayout(texts, 1);
    m_copy = new QToolButton(this);
    m_copy->setAutoRaise(true);
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setToolTip(QStringLiteral("复制"));
    m_copy->setAccessibleName(QStringLiteral("复制"));
    m_copy->setIcon(LineIcon::icon(LineIconKind::copy, cs.onSurfaceVariant, 18));
    row->addWidget(m_copy);
    // Copies the full address kept in m_addressText, not the possibly shortened label text, then
    // shows a two-second snackbar.
    connect(m_copy, &QToolButton::clicked, this, [this] {
        Clipboard::setText(m_addressText);
        Snackbar::show(this, QStringLiteral("已复制到剪贴板"), SnackKind::plain, 2000);
    });
}

void _ProxyAddressCard::setAddress(const QString &address)
{
    // The full text is kept apart from the label because the label may show it cut with an
    // ellipsis.
    m_addressText = address;
    m_address->setFullText(address);
}

_LanProxySection::_LanProxySection(Container *container, QWidget *parent)
    : _SectionBlock(kLanStyle, QStringLiteral("局域网代理"), QStringLiteral("LAN Proxy"), {}, nullptr, parent),
      m_container(container)
{
    m_row = new _SwitchRow(QStringLiteral("允许局域网设备连接"), QStringLiteral("同一 Wi-Fi 下共享代理"), this);
    body()->addWidget(m_row);
    // Everything under the switch sits in m_details so one flag hides it all while sharing is off.
    m_details = new QWidget(this);
    auto *column = new QVBoxLayout(m_details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new _BlockDivider(m_details));
    m_noAddress = new _NoteLine(LineIconKind::info, QStringLiteral("无法检测本机 IP 地址"), muted(), m_details);
    column->addWidget(m_noAddress);
    m_cards = new QWidget(m_details);
    auto *cardRow = new QHBoxLayout(m_cards);
    cardRow->setContentsMargins(16, 10, 14, 0);
    cardRow->setSpacing(10);
    m_http = new _ProxyAddressCard(QStringLiteral("HTTP"), m_cards);
    m_socks = new _ProxyAddressCard(QStringLiteral("SOCKS5"), m_cards);
    cardRow->addWidget(m_http, 1);
    cardRow->addWidget(m_socks, 1);
    column->addWidget(m_cards);
    m_note = new _NoteLine(LineIconKind::info, QStringLiteral("在其他设备的 Wi-Fi 代理设置中填入以上地址即可共享。"),
                           muted(), m_details);
    column->addWidget(m_note);
    // The shared inbound takes no user name or password.
    m_noPassword =
        new _NoteLine(LineIconKind::warning, QStringLiteral("共享代理没有密码，同一网络中的任何设备都能使用"),
                      warningColour(), m_details);
    column->addWidget(m_noPassword);
    body()->addWidget(m_details);

    // Both watches ignore their argument and call refresh, which reads the switch setting and the
    // address together.
    container->watch(lanProxyEnabledProvider, this, [this](bool) { refresh(); });
    container->watch(localIpProvider, this, [this](const AsyncValue<std::optional<QString>> &) { refresh(); });
    connect(m_row->toggle(), &ToggleSwitch::switched, this, [this](bool on) {
        // The machine may have moved to another network since the last look.
        if (on)
            m_container->invalidate(localIpProvider);
        // The invalidation comes before the save, so turning sharing on also looks up the local
        // address again.
        detachTask(m_container->notifier(lanProxyEnabledProvider)->setValue(on), lcUi(),
                   QStringLiteral("[ui] saving LAN sharing"));
    });
}

void _LanProxySection::refresh()
{
    const bool on = m_container->read(lanProxyEnabledProvider);
    // While the address lookup has no value, whether still loading or failed, valueOr gives
    // nullopt, so the "no address" note shows instead of the cards.
    const std::optional<QString> ip = m_container->read(localIpProvider).valueOr(std::nullopt);
    m_row->toggle()->showState(on);
    m_details->setVisible(on);
    // The "no address" note and the cards with their usage note are shown exclusively of each
    // other.
    m_noAddress->setVisible(!ip);
    m_note->setVisible(ip.has_value());
    m_cards->setVisible(ip.has_value());
    if (ip) {
        // Both cards carry the same address, the local IP plus SingboxCore::mixedPort, as one
        // mixed inbound serves both protocols; when the address goes away the cards keep their old
        // text but are hidden.
        const QString address = *ip + QLatin1Char(':') + QString::number(SingboxCore::mixedPort);
        m_http->setAddress(address);
        m_socks->setAddress(address);
    }
}

// Both flags are checked because hiding m_details leaves m_cards's own flag unchanged.
bool _LanProxySection::cardsShown() const { return !m_details->isHidden() && !m_cards->isHidden(); }

// Returns an empty list while the details are hidden; otherwise the visible lines in layout order,
// always ending with the password warning.
QStringList _LanProxySection::detailTexts() const
{
    QStringList out;
    if (m_details->isHidden())
        return out;
    if (!m_noAddress->isHidden())
        out << m_noAddress->text();
    if (!m_cards->isHidden())
        out << QStringLiteral("HTTP ") + m_http->address() << QStringLiteral("SOCKS5 ") + m_socks->address();
    if (!m_note->isHidden())
        out << m_note->text();
    out << m_noPassword->text();
    return out;
}
