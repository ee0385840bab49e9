/*
 * Shows a card listing four downloadable files with the dates of their local copies: three rule
 * sets keyed by tag, then the PAC domain list, which has an empty tag. The constructor creates one
 * _FileRow per entry of files(), in that order, so row i and files().at(i) stay paired. It then
 * starts _loadDates. The update button is enabled only while the tunnel is connected in rules
 * mode, and this is re-checked when either provider changes. _update downloads the files,
 * refreshes the rule-set paths provider, optionally reconnects, reloads the dates and reports with
 * a snackbar. Meanwhile setBusy swaps the button for a spinner.
 */
#include "pages/rules/rule_set_update_card.h"

#include "pages/error_text.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "services/rule_set_service.h"
#include "state/container.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// `tag` is the key looked up in the map from localFileDates; an empty tag sends the row to the PAC
// date instead.
struct FileInfo {
    QString tag; // "" for the PAC list
    QString label;
    QString note;
};

// Built once on first use. Its order fixes the order of the rows and their pairing by index in
// _loadDates.
const QList<FileInfo> &files()
{
    static const QList<FileInfo> list = {
        {QStringLiteral("geosite-cn"), QStringLiteral("大陆域名库"), QStringLiteral("约 4 MB")},
        {QStringLiteral("geoip-cn"), QStringLiteral("大陆 IP 库"), QStringLiteral("约 1 MB")},
        {QStringLiteral("geosite-geolocation-!cn"), QStringLiteral("境外域名兜底库"), QStringLiteral("约 15 MB")},
        {QString(), QStringLiteral("PAC 代理域名"), QStringLiteral("内置 65 条 / 下载 500+ 条")},
    };
    return list;
}

} // namespace

// ---- _FileRow ---------------------------------------------------------------

_FileRow::_FileRow(const QString &label, const QString &note, QWidget *parent) : QWidget(parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    m_icon = new PlainLabel(this);
    row->addWidget(m_icon);
    auto *name = new PlainLabel(label, this);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 500;").arg(cs.onSurface.name()));
    row->addWidget(name);
    auto *size = new PlainLabel(note, this);
    size->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(cs.onSurfaceVariant.name()));
    row->addWidget(size);
    row->addStretch(1);
    m_date = new PlainLabel(this);
    m_date->setObjectName(QStringLiteral("fileDate"));
    row->addWidget(m_date);
    // Each row starts as not downloaded until _loadDates fills in the real date.
    setDate(std::nullopt);
}

// Shows only the calendar date; the time of day is dropped.
QString _FileRow::dateText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("未下载");
    return date->date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString _FileRow::dateText() const { return m_date->text(); }

// A date gives a green check icon with a muted date. No date gives a download icon with "未下载" in
// the error colour.
void _FileRow::setDate(std::optional<QDateTime> date)
{
    const ColorScheme &cs = Theme::scheme();
    m_icon->setPixmap(date ? LineIcon::pixmap(LineIconKind::checkCircle, StatusColors::green(), 18, devicePixelRatioF())
                           : LineIcon::pixmap(LineIconKind::download, cs.onSurfaceVariant, 18, devicePixelRatioF()));
    m_date->setText(dateText(date));
    m_date->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg((date ? cs.onSurfaceVariant : cs.error).name()));
}

// ---- RuleSetUpdateCard ------------------------------------------------------

RuleSetUpdateCard::RuleSetUpdateCard(Container *container, std::function<QCoro::Task<bool>()> reconnect,
                                     QWidget *parent)
    : QFrame(parent), m_container(container), m_reconnect(std::move(reconnect))
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("ruleSetUpdateCard"));
    setStyleSheet(QStringLiteral("#ruleSetUpdateCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                      .arg(cs.surface.name(), cs.outlineVariant.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 10);
    column->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 14, 6);
    header->setSpacing(10);
    auto *icon = new PlainLabel(this);
    icon->setPixmap(LineIcon::pixmap(LineIconKind::folder, cs.primary, 20, devicePixelRatioF()));
    header->addWidget(icon);
    auto *title = new PlainLabel(QStringLiteral("地理规则集"), this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(cs.onSurface.name()));
    header->addWidget(title);
    header->addStretch(1);
    m_spinner = new Spinner(18, this);
    m_spinner->hide();
    header->addWidget(m_spinner);
    m_update = new QPushButton(QStringLiteral("更新"), this);
    m_update->setObjectName(QStringLiteral("ruleSetUpdate"));
    m_update->setCursor(Qt::PointingHandCursor);
    QColor disabledText = cs.onSurface;
    disabledText.setAlphaF(0.38);
    QColor disabledBg = cs.onSurface;
    disabledBg.setAlphaF(0.08);
    m_update->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 15px;"
                                           " padding: 5px 16px; font-weight: 600; }"
                                           " QPushButton:disabled { color: %3; background: %4; }")
                                .arg(cs.onSecondaryContainer.name(), cs.secondaryContainer.name(),
                                     disabledText.name(QColor::HexArgb), disabledBg.name(QColor::HexArgb)));
    header->addWidget(m_update);
    column->addLayout(header);
    for (const FileInfo &f : files()) {
        auto *row = new _FileRow(f.label, f.note, this);
        m_rows << row;
        column->addWidget(row);
    }
    connect(m_update, &QPushButton::clicked, this,
            [this] { detachTask(_update(), lcUi(), QStringLiteral("[ui] rule set update card update")); });
    // Both providers feed one check, so a change in either one re-evaluates the button.
    container->watch(tunnelStatusProvider, this, [this](TunnelStatus) { refreshButton(); });
    container->watch(proxyModeProvider, this, [this](ProxyMode) { refreshButton(); });
    detachTask(_loadDates(), lcUi(), QStringLiteral("[ui] rule set update card loadDates"));
}

// Both conditions are needed: connected, and rules mode.
void RuleSetUpdateCard::refreshButton()
{
    m_update->setEnabled(m_container->read(tunnelStatusProvider) == TunnelStatus::connected &&
                         m_container->read(proxyModeProvider) == ProxyMode::rules);
}

// The spinner takes the button's place while busy. The button's enabled state is left alone.
// m_busy is also what stops _update from starting twice.
void RuleSetUpdateCard::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_update->setVisible(!busy);
}

// Runs across two suspensions. The guard tells whether the card still exists afterwards; if it
// does not, the results are dropped without touching any members.
QCoro::Task<void> RuleSetUpdateCard::_loadDates()
{
    ScreenGuard guard(this);
    const QMap<QString, std::optional<QDateTime>> dates = co_await RuleSetService::localFileDates();
    const std::optional<QDateTime> pacDate = co_await RuleSetService::pacProxyLastUpdated();
    if (!guard)
        co_return;
    m_dates = dates;
    m_pacDate = pacDate;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString &tag = files().at(i).tag;
        // value() on a missing tag returns an empty optional, so a rule set with no local file
        // shows "未下载".
        m_rows.at(i)->setDate(tag.isEmpty() ? m_pacDate : m_dates.value(tag));
    }
}

// Checked before the first suspension, so a second click during a download returns at once.
QCoro::Task<void> RuleSetUpdateCard::_update()
{
    if (m_busy)
        co_return;
    ScreenGuard guard(this);
    setBusy(true);
    // Copied into the coroutine frame so the downloads and the reconnect can go on without reading
    // members of a card that may be destroyed while they are awaited.
    Container *container = m_container;
    std::function<QCoro::Task<bool>()> reconnect = m_reconnect;
    bool reconnected = false;
    std::exception_ptr failure;
    try {
        // A rule-set download failure ends the try block and is reported. A PAC failure is only
        // logged, and the update carries on.
        co_await RuleSetService::downloadRuleSets();
        try {
            co_await RuleSetService::downloadPacProxyDomains();
        } catch (...) {
            qCDebug(lcRuleSetCard).noquote()
                << QStringLiteral("[rule_set_card] pac-proxy update failed (non-critical): ") +
                       exceptionText(std::current_exception());
        }
        // The cached paths are invalidated and then awaited, so the new files are resolved before
        // the reconnect that loads them.
        container->invalidate(localRuleSetPathsProvider);
        co_await container->future(localRuleSetPathsProvider);
        // `reconnect` may be empty; `reconnected` then stays false and the plain success message
        // is shown.
        if (reconnect)
            reconnected = co_await reconnect();
        // Dates are reloaded only while the card exists. guard->_loadDates awaits its own loading
        // before the snackbar appears.
        if (guard)
            co_await guard->_loadDates();
    } catch (...) {
        failure = std::current_exception();
    }
    // If the card is gone, no snackbar is shown and setBusy is not called.
    if (!guard)
        co_return;
    if (failure)
        Snackbar::show(this, QStringLiteral("更新失败：") + ErrorText::plain(failure), SnackKind::error);
    else
        // Only a reconnect that ran and came up is claimed: otherwise the core
        // loads the new files at the next connect.
        Snackbar::show(this,
                       reconnected ? QStringLiteral("规则集更新成功，已重新连接") : QStringLiteral("规则集更新成功"),
                       SnackKind::plain, 4000);
    // Runs after both success and failure, restoring the button either way.
    setBusy(false);
}
