/*
 * Builds the options sheet for one per-application route and edits a working copy of it. The
 * constructor copies the action, enabled flag, domains, server id and server name into members.
 * The controls change only those members, and refresh() and rebuildDomains() redraw the rows from
 * them. Nothing reaches the caller until save, which hands onSave a copyWith of the route and
 * closes the sheet. Delete hands onDelete the route id, and the close button drops the edits.
 * Choosing a node runs as a detached coroutine that uses a supplied pick function or opens a
 * server picker sheet.
 */
#include "pages/rules/app_options_sheet.h"

#include "pages/rules/app_domains.h"
#include "pages/rules/app_routes_list.h"
#include "pages/rules/rules_font.h"
#include "pages/rules/section_block.h"
#include "platform/async/detach.h"
#include "platform/format/display_name.h"
#include "platform/logging/log_categories.h"
#include "widgets/bottom_sheet.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A row that runs `onTap` when tapped.
class _TapRow : public QWidget {
public:
    _TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Runs only on a left-button release inside the row, so pressing and dragging off cancels
        // the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Shared by the route and domain row titles so both follow the current colour scheme.
QString rowTitleStyle()
{
    return QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(Theme::scheme().onSurface.name());
}

} // namespace

// Every edited value starts as a copy of the route. m_route itself is only read: for the header,
// for the id on delete and for copyWith on save.
_AppOptionsSheet::_AppOptionsSheet(Container *container, AppRoute route, std::function<void(AppRoute)> onSave,
                                   std::function<void(QString)> onDelete, QWidget *parent)
    : QWidget(parent), m_container(container), m_route(std::move(route)), m_onSave(std::move(onSave)),
      m_onDelete(std::move(onDelete)), m_action(m_route.action), m_enabled(m_route.enabled), m_domains(m_route.domains),
      m_serverId(m_route.serverId), m_serverName(m_route.serverName)
{
    const ColorScheme &cs = Theme::scheme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(0);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 12);
    header->setSpacing(12);
    header->addWidget(new _LetterTile(m_route.iconLetter, QColor::fromRgba(m_route.iconColor), 42, this));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new _ElidedLabel(this);
    name->setFullText(DisplayName::clean(m_route.name));
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 700;").arg(cs.onSurface.name()));
    names->addWidget(name);
    // The count comes from the stored route, not the edited list, so it does not change while
    // domains are added or removed.
    auto *count = new PlainLabel(headerCount(), this);
    count->setObjectName(QStringLiteral("storedCount"));
    count->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.onSurfaceVariant.name()));
    names->addWidget(count);
    header->addLayout(names, 1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurfaceVariant, 20));
    header->addWidget(m_close);
    outer->addLayout(header);
    outer->addWidget(new _BlockDivider(this));

    // 2. The scrolling column.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 3. Enabled.
    m_enable = new _SwitchRow(QStringLiteral("启用此规则"), QString(), body);
    column->addWidget(m_enable);
    // The switch only updates m_enabled; the route itself changes when Save is pressed.
    connect(m_enable->toggle(), &ToggleSwitch::switched, this, [this](bool on) {
        m_enabled = on;
        refresh();
    });

    // 4. Route choice.
    column->addWidget(new _BlockDivider(body));
    // The tap launches _selectServer as a detached task with a log label, so the click handler
    // returns at once.
    m_routeRow =
        new _TapRow([this] { detachTask(_selectServer(), lcUi(), QStringLiteral("[ui] choosing a node")); }, body);
    auto *routeLine = new QHBoxLayout(m_routeRow);
    routeLine->setContentsMargins(16, 10, 14, 10);
    routeLine->setSpacing(12);
    m_routeIcon = new PlainLabel(m_routeRow);
    m_routeIcon->setFixedSize(36, 36);
    m_routeIcon->setAlignment(Qt::AlignCenter);
    routeLine->addWidget(m_routeIcon);
    auto *routeTexts = new QVBoxLayout;
    routeTexts->setSpacing(2);
    auto *routeTitle = new PlainLabel(QStringLiteral("路由方式"), m_routeRow);
    routeTitle->setStyleSheet(rowTitleStyle());
    routeTexts->addWidget(routeTitle);
    m_routeSubtitle = new PlainLabel(m_routeRow);
    routeTexts->addWidget(m_routeSubtitle);
    routeLine->addLayout(routeTexts, 1);
    auto *chevron = new PlainLabel(m_routeRow);
    chevron->setPixmap(LineIcon::pixmap(LineIconKind::chevronRight, cs.onSurfaceVariant, 18, devicePixelRatioF()));
    routeLine->addWidget(chevron);
    column->addWidget(m_routeRow);

    // 5. Back to following the proxy.
    auto *followRow = new QHBoxLayout;
    followRow->setContentsMargins(60, 0, 14, 6);
    m_follow = new QPushButton(QStringLiteral("恢复跟随代理"), body);
    m_follow->setFlat(true);
    m_follow->setCursor(Qt::PointingHandCursor);
    m_follow->setIcon(LineIcon::icon(LineIconKind::close, cs.primary, 14));
    m_follow->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; font-size: 12px; }")
            .arg(cs.primary.name()));
    followRow->addWidget(m_follow);
    followRow->addStretch(1);
    column->addLayout(followRow);
    connect(m_follow, &QPushButton::clicked, this, [this] {
        // Clearing the server leaves m_action as it was; refresh then shows the follow-proxy
        // subtitle and hides this button.
        m_serverId.reset();
        m_serverName.reset();
        refresh();
    });

    // 6. Domains.
    column->addWidget(new _BlockDivider(body));
    // Each tap on this row flips m_expanded, and refresh shows or hides the domain box below it.
    m_domainsRow = new _TapRow([this] { toggleExpanded(); }, body);
    auto *domainsLine = new QHBoxLayout(m_domainsRow);
    domainsLine->setContentsMargins(16, 12, 14, 12);
    m_domainsTitle = new PlainLabel(m_domainsRow);
    m_domainsTitle->setStyleSheet(rowTitleStyle());
    domainsLine->addWidget(m_domainsTitle, 1);
    m_chevron = new PlainLabel(m_domainsRow);
    domainsLine->addWidget(m_chevron);
    column->addWidget(m_domainsRow);

    // 7. While expanded: the domains and the input.
    m_domainsBox = new QWidget(body);
    auto *box = new QVBoxLayout(m_domainsBox);
    box->setContentsMargins(0, 0, 0, 6);
    box->setSpacing(0);
    m_domainLines = new QWidget(m_domainsBox);
    auto *lines = new QVBoxLayout(m_domainLines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    box->addWidget(m_domainLines);
    auto *inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(16, 6, 14, 0);
    inputRow->setSpacing(10);
    m_input = new QLineEdit(m_domainsBox);
    m_input->setPlaceholderText(QStringLiteral("添加域名，例：example.com"));
    m_input->setFont(rulesMonospace(13));
    m_input->setMinimumHeight(34);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 10px;"
                                          " background: %2; color: %3; }")
                               .arg(cs.outlineVariant.name(), cs.surface.name(), cs.onSurface.name()));
    inputRow->addWidget(m_input, 1);
    m_addDomain = new QPushButton(QStringLiteral("添加"), m_domainsBox);
    m_addDomain->setCursor(Qt::PointingHandCursor);
    m_addDomain->setMinimumHeight(34);
    m_addDomain->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                       " padding: 0 16px; font-weight: 600; }")
            .arg(cs.primary.name(), cs.onPrimary.name()));
    inputRow->addWidget(m_addDomain);
    box->addLayout(inputRow);
    m_inputError = new PlainLabel(m_domainsBox);
    m_inputError->setContentsMargins(16, 4, 14, 0);
    m_inputError->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.error.name()));
    // Hidden until an entry is refused. textEdited hides it again on the next keystroke, while
    // clear() after a successful add does not emit textEdited.
    m_inputError->hide();
    box->addWidget(m_inputError);
    column->addWidget(m_domainsBox);
    connect(m_addDomain, &QPushButton::clicked, this, &_AppOptionsSheet::_addDomain);
    // Pressing Enter in the input adds the domain, just like the button.
    connect(m_input, &QLineEdit::returnPressed, this, &_AppOptionsSheet::_addDomain);
    connect(m_input, &QLineEdit::textEdited, m_inputError, &QLabel::hide);
    // The stretch keeps the rows at the top when the list is short.
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // 8. Delete and save.
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 10, 16, 0);
    buttons->setSpacing(12);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIcon(LineIcon::icon(LineIconKind::trash, cs.error, 16));
    m_delete->setMinimumHeight(40);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 20px;"
                                           " background: transparent; font-weight: 600; }")
                                .arg(cs.error.name()));
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(40);
    m_save->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 20px;"
                                         " font-weight: 600; }")
                              .arg(cs.onPrimary.name(), cs.primary.name()));
    buttons->addWidget(m_delete, 1);
    buttons->addWidget(m_save, 1);
    outer->addLayout(buttons);

    // Closing only closes the sheet, so edits made so far are dropped.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });
    // Deletion passes only the route id and closes the sheet at once, with no confirmation here.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete(m_route.id);
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });
    connect(m_save, &QPushButton::clicked, this, &_AppOptionsSheet::_save);

    // Both run once to draw the initial state: rebuildDomains makes the domain rows, and refresh
    // sets every other row from the members.
    rebuildDomains();
    refresh();
}

QString _AppOptionsSheet::headerCount() const
{
    return QString::number(m_route.domains.size()) + QStringLiteral(" 个域名");
}

QString _AppOptionsSheet::routeSubtitle() const { return m_routeSubtitle->text(); }

QString _AppOptionsSheet::domainsTitle() const { return m_domainsTitle->text(); }

bool _AppOptionsSheet::followButtonShown() const { return !m_follow->isHidden(); }

QString _AppOptionsSheet::inputError() const { return m_inputError->isHidden() ? QString() : m_inputError->text(); }

void _AppOptionsSheet::toggleExpanded()
{
    m_expanded = !m_expanded;
    refresh();
}

void _AppOptionsSheet::refresh()
{
    const ColorScheme &cs = Theme::scheme();
    m_enable->toggle()->showState(m_enabled);
    m_enable->setSubtitle(m_enabled ? QStringLiteral("该应用分流规则生效中")
                                    : QStringLiteral("规则已暂停，流量走默认路由"));
    // Only the exact action "direct" counts as direct; any other action is shown as a proxy route.
    const bool direct = m_action == QLatin1String("direct");
    if (direct) {
        const QColor green(0x10, 0xB9, 0x81);
        QColor bg = green;
        // The icon badge uses the same green at 15 % opacity, written as #AARRGGBB for the style
        // sheet.
        bg.setAlphaF(0.15);
        m_routeIcon->setPixmap(LineIcon::pixmap(LineIconKind::linkOff, green, 20, devicePixelRatioF()));
        m_routeIcon->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 10px;").arg(bg.name(QColor::HexArgb)));
    } else {
        m_routeIcon->setPixmap(LineIcon::pixmap(LineIconKind::router, cs.onPrimaryContainer, 20, devicePixelRatioF()));
        m_routeIcon->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 10px;").arg(cs.primaryContainer.name()));
    }
    // A proxy route shows the chosen server's cleaned name, or "跟随代理" when none is chosen. That
    // case and direct routes use the muted colour; a chosen server uses the primary colour.
    m_routeSubtitle->setText(direct ? QStringLiteral("直连（绕过代理）")
                                    : DisplayName::clean(m_serverName.value_or(QStringLiteral("跟随代理"))));
    m_routeSubtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                       .arg((!direct && m_serverName ? cs.primary : cs.onSurfaceVariant).name()));
    // The follow button appears only for a proxy route with a chosen server, the one case it can
    // change.
    m_follow->setVisible(!direct && m_serverName.has_value());
    // With three domains the title reads "域名列表（3）"; it counts the edited list, including any
    // repeats.
    m_domainsTitle->setText(QStringLiteral("域名列表（") + QString::number(m_domains.size()) + QStringLiteral("）"));
    m_chevron->setPixmap(LineIcon::pixmap(m_expanded ? LineIconKind::chevronUp : LineIconKind::chevronDown,
                                          cs.onSurfaceVariant, 18, devicePixelRatioF()));
    m_domainsBox->setVisible(m_expanded);
}

void _AppOptionsSheet::rebuildDomains()
{
    const ColorScheme &cs = Theme::scheme();
    auto *lines = static_cast<QVBoxLayout *>(m_domainLines->layout());
    // takeAt(0) empties the layout one item at a time, and the loop ends when it returns null.
    while (QLayoutItem *item = lines->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once so the old row disappears now, even though its deletion waits for the
            // event loop.
            w->hide();
            w->deleteLater(); // the remove button may still be in its click
        }
        delete item;
    }
    // The remove buttons are collected again on each rebuild, in the order of m_domains.
    m_removeButtons.clear();
    for (const QString &domain : std::as_const(m_domains)) {
        auto *row = new QWidget(m_domainLines);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(24, 3, 12, 3);
        auto *text = new _ElidedLabel(row);
        text->setFont(rulesMonospace(13));
        text->setFullText(domain);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(cs.onSurface.name()));
        line->addWidget(text, 1);
        auto *remove = new QPushButton(row);
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("删除"));
        remove->setAccessibleName(QStringLiteral("删除"));
        remove->setIcon(LineIcon::icon(LineIconKind::close, cs.error, 14));
        remove->setFixedSize(26, 26);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        // The domain is captured by value, and removeOne drops the first exact match, not every
        // spelling with the same key. The list is then rebuilt, which also discards this button.
        connect(remove, &QPushButton::clicked, this, [this, domain] {
            m_domains.removeOne(domain);
            rebuildDomains();
            refresh();
        });
        m_removeButtons << remove;
        line->addWidget(remove);
        lines->addWidget(row);
    }
}

void _AppOptionsSheet::_addDomain()
{
    const QString text = m_input->text().trimmed();
    // Blank input, or a domain already listed (compared by parsed key), is ignored without a
    // message, and the text stays in the input.
    if (text.isEmpty() || AppDomains::contains(m_domains, text))
        return;
    // A refused domain shows the error and keeps the text in the input.
    if (!AppDomains::accepted(text)) {
        m_inputError->setText(AppDomains::refusedText(text));
        m_inputError->show();
        return;
    }
    m_inputError->hide();
    // The trimmed text is stored in the spelling that was typed.
    m_domains << text;
    m_input->clear();
    rebuildDomains();
    refresh();
}

void _AppOptionsSheet::_save()
{
    // Repeats are dropped at save, keeping each key's first spelling. Server, action, domains and
    // enabled flag all come from the working copy.
    const AppRoute updated =
        m_route.copyWith(m_serverId, m_serverName, m_action, AppDomains::withoutRepeats(m_domains), m_enabled);
    if (m_onSave)
        m_onSave(updated);
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->close();
}

QCoro::Task<void> _AppOptionsSheet::_selectServer()
{
    ScreenGuard guard(this);
    // m_pick, when set, replaces the picker sheet, so the flow can run without opening one.
    PickServer pick = m_pick;
    if (!pick)
        pick = [this](std::optional<qint64> id, bool direct) -> QCoro::Task<std::optional<_ServerChoice>> {
            // The picker sheet is opened and awaited, and its result comes back as a QVariant.
            const QVariant v =
                co_await BottomSheet::exec(this, new _ServerPickerSheet(m_container, id, direct), SheetOptions{0.7});
            // An invalid QVariant from the sheet becomes no choice, which leaves the route
            // unchanged.
            if (!v.isValid())
                co_return std::nullopt;
            co_return v.value<_ServerChoice>();
        };
    // The pick receives the current server id and whether the route is currently direct.
    const std::optional<_ServerChoice> choice = co_await pick(m_serverId, m_action == QLatin1String("direct"));
    // Nothing changes if the guard failed during the pick or no choice came back.
    if (!guard || !choice)
        co_return;
    // A direct choice clears the server; any other choice sets the action to "proxy" with the
    // chosen id and name.
    if (choice->direct) {
        m_action = QStringLiteral("direct");
        m_serverId.reset();
        m_serverName.reset();
    } else {
        m_action = QStringLiteral("proxy");
        m_serverId = choice->serverId;
        m_serverName = choice->serverName;
    }
    // One refresh redraws the icon, the subtitle and the follow button for the new choice.
    refresh();
}
