/*
 * Builds the "My Rules" section: a three-tab bar for proxy rules, app routes and direct rules,
 * then each tab's list and input row, and a footer with backup and import links. Container
 * watchers on the two rule providers and the app route provider refill the lists and recount the
 * tab labels whenever that data changes. Adding and removing go through the providers' notifiers
 * as detached tasks and then ask the owner to reconnect. selectTab shows only the chosen tab's
 * list and input and moves the tab bar's underline. Sheets, dialogs, export and import are reached
 * through the callbacks struct, and each callback is invoked only when it is set.
 */
#include "pages/rules/custom_rules_section.h"

#include "models/sg_module.h"
#include "pages/rules/app_routes_list.h"
#include "pages/rules/rules_font.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// This block's colours and icon; kStyle.accent also colours the footer links and their separator
// dot.
const _BlockStyle kStyle{QColor(0x67, 0x50, 0xA4), QColor(0xEF, 0xE9, 0xFA), LineIconKind::tune};

// Created without a parent and handed to the _SectionBlock constructor as the header badge.
QLabel *makeBadge()
{
    const ColorScheme &cs = Theme::scheme();
    auto *badge = new PlainLabel(QStringLiteral("优先于内置规则"));
    badge->setObjectName(QStringLiteral("rulesBadge")); // _RulesBadge
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 9px;"
                                        " font-size: 11px; font-weight: 600;")
                             .arg(cs.onPrimaryContainer.name(), cs.primaryContainer.name()));
    return badge;
}

// Flat text button with a 16 px icon; the icon and the text share one colour.
QPushButton *footerLink(LineIconKind icon, const QString &text, const QColor &colour, QWidget *parent)
{
    auto *link = new QPushButton(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setIcon(LineIcon::icon(icon, colour, 16));
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 6px; font-size: 13px;"
                                       " font-weight: 600; }")
                            .arg(colour.name()));
    return link;
}

} // namespace

// ---- _RulesTabBar -----------------------------------------------------------

_RulesTabBar::_RulesTabBar(std::function<void(int)> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
{
    // Expands in width at a fixed height; m_underline is a fractional tab index so the underline
    // can slide between tabs.
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the interpolated index and repaints.
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_underline = v.toDouble();
        update();
    });
}

QSize _RulesTabBar::sizeHint() const { return {300, 46}; }

// Replaces the tabs and repaints but keeps the selection. The accessible name joins the labels
// without counts, for example "代理 / 应用 / 直连".
void _RulesTabBar::setTabs(const QList<Tab> &tabs)
{
    m_tabs = tabs;
    QStringList labels;
    for (const Tab &t : tabs)
        labels << t.label;
    setAccessibleName(labels.join(QStringLiteral(" / ")));
    update();
}

// Selecting the current index again returns before touching the animation. Stopping the animation
// first lets a new slide start from wherever the previous one had reached: for example, going from
// 0 to 2 runs 0.0 to 2.0 over kSlideMs. While hidden, the underline jumps straight to the index.
void _RulesTabBar::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    m_slide.stop();
    if (isVisible()) {
        m_slide.setStartValue(m_underline);
        m_slide.setEndValue(double(index));
        m_slide.start();
    } else {
        m_underline = index;
    }
    update();
}

// A count is appended only when it is positive, so {3, "代理"} shows "代理 3" and a count of 0 shows
// just "代理".
QStringList _RulesTabBar::texts() const
{
    QStringList out;
    for (const Tab &t : m_tabs)
        out << (t.count > 0 ? t.label + QLatin1Char(' ') + QString::number(t.count) : t.label);
    return out;
}

// Tabs share the width by integer division, and the last tab also takes the remainder. At width
// 301 with 3 tabs, w is 100 and the widths are 100, 100 and 101. No tabs gives an empty rect.
QRect _RulesTabBar::tabRect(int index) const
{
    if (m_tabs.isEmpty())
        return {};
    const int w = width() / int(m_tabs.size());
    return {index * w, 0, index == int(m_tabs.size()) - 1 ? width() - index * w : w, height()};
}

// Each tab draws a 16 px icon, a 6 px gap and its label, centred as one group in its rect. The
// selected tab is bold and in the primary colour.
void _RulesTabBar::paintEvent(QPaintEvent *)
{
    const ColorScheme &cs = Theme::scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QStringList labels = texts();
    for (int i = 0; i < m_tabs.size(); ++i) {
        const QRect r = tabRect(i);
        const bool on = i == m_selected;
        const QColor colour = on ? cs.primary : cs.onSurfaceVariant;
        QFont f = font();
        f.setPixelSize(13);
        f.setBold(on);
        p.setFont(f);
        const int textWidth = QFontMetrics(f).horizontalAdvance(labels.at(i));
        const int total = 16 + 6 + textWidth;
        const int x = r.center().x() - total / 2;
        p.drawPixmap(x, r.center().y() - 8, LineIcon::pixmap(m_tabs.at(i).icon, colour, 16, devicePixelRatioF()));
        p.setPen(colour);
        p.drawText(QRect(x + 22, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, labels.at(i));
    }
    // The underline is half a tab wide and centred under the fractional index. At width 300 with 3
    // tabs, index 1 puts its left edge at 125, and halfway through a slide to 2 (index 1.5) at
    // 175.
    if (!m_tabs.isEmpty()) {
        const double w = double(width()) / m_tabs.size();
        const double lineWidth = w * 0.5;
        const QRectF line(m_underline * w + (w - lineWidth) / 2, height() - 2, lineWidth, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(cs.primary);
        p.drawRoundedRect(line, 1, 1);
    }
}

// The first tab whose rect contains the release point is passed to the callback; the selection
// itself is left to the callback.
void _RulesTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (tabRect(i).contains(event->position().toPoint())) {
            if (m_onTap)
                m_onTap(i);
            return;
        }
    }
}

// ---- _RuleInput -------------------------------------------------------------

_RuleInput::_RuleInput(std::function<void(QString)> onAdd, QWidget *parent) : QWidget(parent), m_onAdd(std::move(onAdd))
{
    const ColorScheme &cs = Theme::scheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 14, 10);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("域名 / IP / CIDR"));
    m_field->setFont(rulesMonospace(13));
    m_field->setMinimumHeight(36);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 10px;"
                       " background: %2; color: %3; }"
                       " QLineEdit:focus { border-color: %4; }")
            .arg(cs.outlineVariant.name(), cs.surface.name(), cs.onSurface.name(), cs.primary.name()));
    row->addWidget(m_field, 1);
    m_add = new QPushButton(QStringLiteral("添加"), this);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setMinimumHeight(36);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                                        " padding: 0 18px; font-weight: 600; }")
                             .arg(cs.primary.name(), cs.onPrimary.name()));
    row->addWidget(m_add);
    column->addLayout(row);
    m_error = new PlainLabel(this);
    m_error->setObjectName(QStringLiteral("ruleInputError"));
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.error.name()));
    m_error->hide();
    column->addWidget(m_error);
    connect(m_add, &QPushButton::clicked, this, &_RuleInput::_submit);
    connect(m_field, &QLineEdit::returnPressed, this, &_RuleInput::_submit);
    connect(m_field, &QLineEdit::textEdited, m_error, &QLabel::hide);
}

QString _RuleInput::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// Empty text does nothing. Text that passes RuleText::isCustomRule is handed to onAdd trimmed, the
// error is hidden and the field cleared. Text that fails keeps the field as it is, with the
// message shown.
void _RuleInput::_submit()
{
    const QString text = m_field->text().trimmed();
    if (text.isEmpty())
        return;
    // The same check the configuration makes: anything else would be
    // stored and then left out of every connect.
    if (!RuleText::isCustomRule(text)) {
        m_error->setText(QStringLiteral("请输入有效的域名、IP 或 CIDR"));
        m_error->show();
        return;
    }
    m_error->hide();
    if (m_onAdd)
        m_onAdd(text);
    m_field->clear();
}

// ---- _CustomRulesSection ----------------------------------------------------

_CustomRulesSection::_CustomRulesSection(Container *container, _CustomRulesCallbacks callbacks, QWidget *parent)
    : _SectionBlock(kStyle, QStringLiteral("自定义分流"), QStringLiteral("My Rules"),
                    QStringLiteral("不受订阅更新影响 · 备份时统一导出"), makeBadge(), parent),
      m_container(container), m_callbacks(std::move(callbacks))
{
    // A tap on the tab bar goes to selectTab.
    m_tabs = new _RulesTabBar([this](int i) { selectTab(i); }, this);
    body()->addWidget(m_tabs);
    addDivider();

    auto reconnect = [this] {
        if (m_callbacks.reconnectIfConnected)
            m_callbacks.reconnectIfConnected();
    };
    // Returns the add handler for one provider and its list. After starting the add it scrolls to
    // the last row equal to the trimmed rule, then asks for a reconnect.
    auto addTo = [this, reconnect](const NotifierProvider<_RulesNotifier> *entry, _RulesList *list) {
        return [this, reconnect, entry, list](QString rule) {
            detachTask(m_container->notifier(*entry)->add(rule), lcUi(), QStringLiteral("[ui] adding a rule"));
            // The rule (new, or the one it repeats) in sight, also at the end
            // of a long list.
            list->scrollToRow(int(m_container->read(*entry).lastIndexOf(rule.trimmed())));
            reconnect();
        };
    };
    // Returns the remove handler for one provider: it starts the removal as a detached task, then
    // asks for a reconnect.
    auto removeFrom = [this, reconnect](const NotifierProvider<_RulesNotifier> *entry) {
        return [this, reconnect, entry](QString rule) {
            detachTask(m_container->notifier(*entry)->remove(rule), lcUi(), QStringLiteral("[ui] removing a rule"));
            reconnect();
        };
    };
    // The lists are added in tab order (proxy, apps, direct), and the inputs follow in the same
    // order after a divider; selectTab keeps one of each visible.
    m_proxyList = new _RulesList(QStringLiteral("暂无代理规则"), removeFrom(&customProxyRulesProvider), this);
    m_appsList = new _AppRoutesList(
        [this](AppRoute r) {
            if (m_callbacks.showAppOptions)
                m_callbacks.showAppOptions(std::move(r));
        },
        this);
    m_directList = new _RulesList(QStringLiteral("暂无直连规则"), removeFrom(&customDirectRulesProvider), this);
    m_proxyList->setAccessibleName(QStringLiteral("代理规则"));
    m_directList->setAccessibleName(QStringLiteral("直连规则"));
    for (QWidget *w : std::initializer_list<QWidget *>{m_proxyList, m_appsList, m_directList})
        body()->addWidget(w);
    addDivider();
    m_proxyInput = new _RuleInput(addTo(&customProxyRulesProvider, m_proxyList), this);
    // The first callback opens the preset app sheet, the second the custom app dialog.
    m_appAddRow = new _AppAddRow(
        [this] {
            if (m_callbacks.showAddAppSheet)
                m_callbacks.showAddAppSheet();
        },
        [this] {
            if (m_callbacks.showAddCustomAppDialog)
                m_callbacks.showAddCustomAppDialog();
        },
        this);
    m_directInput = new _RuleInput(addTo(&customDirectRulesProvider, m_directList), this);
    for (QWidget *w : std::initializer_list<QWidget *>{m_proxyInput, m_appAddRow, m_directInput})
        body()->addWidget(w);
    addDivider();

    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 6, 12, 6);
    row->addStretch(1);
    m_backup = footerLink(LineIconKind::download, QStringLiteral("备份"), kStyle.accent, footer);
    m_import = footerLink(LineIconKind::upload, QStringLiteral("导入"), kStyle.accent, footer);
    auto *dot = new PlainLabel(QStringLiteral("·"), footer);
    dot->setStyleSheet(QStringLiteral("color: %1;").arg(kStyle.accent.name()));
    row->addWidget(m_backup);
    row->addWidget(dot);
    row->addWidget(m_import);
    row->addStretch(1);
    body()->addWidget(footer);
    connect(m_backup, &QPushButton::clicked, this, [this] {
        if (m_callbacks.exportRules)
            m_callbacks.exportRules();
    });
    connect(m_import, &QPushButton::clicked, this, [this] {
        if (m_callbacks.importRules)
            m_callbacks.importRules();
    });

    // Each watcher refills its own list and recounts all three tabs, because setTabs takes the
    // whole tab list.
    container->watch(customProxyRulesProvider, this, [this](const QStringList &rules) {
        m_proxyList->setRules(rules);
        refreshTabs();
    });
    container->watch(customDirectRulesProvider, this, [this](const QStringList &rules) {
        m_directList->setRules(rules);
        refreshTabs();
    });
    container->watch(appRoutesProvider, this, [this](const QList<AppRoute> &routes) {
        m_appsList->setRoutes(routes);
        refreshTabs();
    });
    // Starts on the proxy tab, which hides the other tabs' lists and inputs.
    selectTab(0);
}

// Counts are read from the container at call time, in the order proxy, apps, direct, matching the
// indices used by selectTab.
void _CustomRulesSection::refreshTabs()
{
    m_tabs->setTabs(
        {{int(m_container->read(customProxyRulesProvider).size()), LineIconKind::shield, QStringLiteral("代理")},
         {int(m_container->read(appRoutesProvider).size()), LineIconKind::apps, QStringLiteral("应用")},
         {int(m_container->read(customDirectRulesProvider).size()), LineIconKind::link, QStringLiteral("直连")}});
}

// Indices outside 0 to 2 are ignored and leave the current tab unchanged.
void _CustomRulesSection::selectTab(int index)
{
    if (index < 0 || index > 2)
        return;
    m_selected = index;
    m_tabs->setSelected(index);
    m_proxyList->setVisible(index == 0);
    m_proxyInput->setVisible(index == 0);
    m_appsList->setVisible(index == 1);
    m_appAddRow->setVisible(index == 1);
    m_directList->setVisible(index == 2);
    m_directInput->setVisible(index == 2);
}
