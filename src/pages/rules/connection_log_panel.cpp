/*
 * Shows the tunnel's connection log as a searchable, coloured table. The container's
 * tunnelLogsProvider pushes the full list of raw lines into m_lines, and the search box sets
 * m_query. Either change calls rebuild(), which reparses every line through _LogEntry::entries,
 * drops lines that do not parse or do not match, and replaces all row widgets. _LogEntry::parse
 * maps the core's outbound tag to direct, proxy or custom, and tintOf picks the row and label
 * colours from that and the error flag. The copy button copies the raw lines, not only the
 * filtered ones.
 */
#include "pages/rules/connection_log_panel.h"

#include "pages/rules/rules_font.h"
#include "platform/gui/desktop/clipboard.h"
#include "providers/app_data_providers.h"
#include "services/singbox_core.h"
#include "state/container.h"
#include "widgets/plain_label.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const _BlockStyle kStyle{QColor(0x0F, 0x76, 0x6E), QColor(0xCC, 0xFB, 0xF1), LineIconKind::terminal};

// What a log field may show: no control characters (a stray escape byte, a
// carriage return) and no replacement marks of bytes that were not UTF-8.
QString cleaned(const QString &field)
{
    QString out;
    out.reserve(field.size());
    // Unwanted characters are dropped rather than replaced, so "a.com\r" becomes "a.com". Trimming
    // runs afterwards and strips any whitespace left at either end.
    for (QChar c : field) {
        if (c == QChar::ReplacementCharacter || c.category() == QChar::Other_Control)
            continue;
        out.append(c);
    }
    return out.trimmed();
}

struct Tint {
    QColor row;   // background, transparent for none
    QColor label; // the route column
};

// An error row always gets the faint error background, but its label colour still follows the
// route type. A normal proxy row gets purple, a custom row gets a teal label over a faint green
// background, and a direct row gets no background and a dimmed label.
Tint tintOf(const _LogEntry &e)
{
    const ColorScheme &cs = Theme::scheme();
    const bool dark = Theme::isDark();
    const QColor purple = dark ? QColor(0xC4, 0xB5, 0xFD) : QColor(0x7C, 0x3A, 0xED);
    const QColor teal = dark ? QColor(0x5E, 0xEA, 0xD4) : QColor(0x0D, 0x94, 0x88);
    // Alpha is 0.16 in the dark theme and 0.08 in the light one, so tinted backgrounds stay subtle
    // in both.
    auto faint = [dark](QColor c) {
        c.setAlphaF(dark ? 0.16 : 0.08);
        return c;
    };
    // The dimmed label is the variant text colour at 70 % opacity.
    QColor dimmed = cs.onSurfaceVariant;
    dimmed.setAlphaF(0.7);
    if (e.isError)
        return {faint(cs.error), e.routeType == _RouteType::proxy    ? purple
                                 : e.routeType == _RouteType::custom ? teal
                                                                     : dimmed};
    switch (e.routeType) {
    case _RouteType::proxy: return {faint(purple), purple};
    case _RouteType::custom: return {faint(QColor(0x22, 0xC5, 0x5E)), teal};
    // Direct leaves the switch and reaches the final return: a transparent background and a dimmed
    // label.
    case _RouteType::direct: break;
    }
    return {Qt::transparent, dimmed};
}

// Monospace cells with fixed widths keep the columns aligned across rows and with the header; a
// width of 0 lets the cell size to its content.
QLabel *cell(const QString &text, const QColor &colour, QWidget *parent, int width = 0)
{
    auto *l = new PlainLabel(text, parent);
    l->setFont(rulesMonospace(12));
    // HexArgb keeps the alpha in the style sheet, which the 70 % dimmed colour needs; plain name()
    // would drop it.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    if (width > 0)
        l->setFixedWidth(width);
    return l;
}

} // namespace

// A line the core parser rejects gives nullopt, and entries() skips it. The level text comes only
// from the failed flag.
std::optional<_LogEntry> _LogEntry::parse(const QString &line)
{
    const std::optional<SingboxCore::ConnectionLine> c = SingboxCore::parseConnectionLine(line);
    if (!c)
        return std::nullopt;
    _LogEntry e;
    e.time = c->time;
    e.destination = cleaned(c->destination);
    e.isError = c->failed;
    e.level = c->failed ? QStringLiteral("ERROR") : QStringLiteral("INFO");
    // The tag is cleaned before it is compared with the core's direct and proxy tags.
    const QString tag = cleaned(c->tag);
    if (tag == QLatin1String(SingboxCore::directTag)) {
        e.routeType = _RouteType::direct;
        e.label = QStringLiteral("直连");
    } else if (tag == QLatin1String(SingboxCore::proxyTag)) {
        e.routeType = _RouteType::proxy;
        e.label = QStringLiteral("代理");
    } else {
        // Any other tag counts as custom, and its label becomes "自定义 " followed by the tag, which
        // also makes the tag searchable.
        e.routeType = _RouteType::custom;
        e.label = QStringLiteral("自定义 ") + tag;
    }
    return e;
}

QList<_LogEntry> _LogEntry::entries(const QStringList &lines, const QString &query)
{
    // Matching is case-insensitive because both sides are lowercased. An empty query keeps every
    // parsed line. A line is kept when the query appears in its destination, label or level, so
    // "error" keeps failed lines. The time is not searched.
    const QString q = query.toLower();
    QList<_LogEntry> out;
    for (const QString &line : lines) {
        const std::optional<_LogEntry> e = parse(line);
        if (!e)
            continue;
        if (!q.isEmpty() && !e->destination.toLower().contains(q) && !e->label.toLower().contains(q) &&
            !e->level.toLower().contains(q))
            continue;
        out << *e;
    }
    return out;
}

_MacLogPanel::_MacLogPanel(Container *container, QWidget *parent)
    : _SectionBlock(kStyle, QStringLiteral("连接日志"), QStringLiteral("Tunnel Log"), {}, nullptr, parent),
      m_container(container)
{
    const ColorScheme &cs = Theme::scheme();
    auto *searchRow = new QWidget(this);
    auto *row = new QHBoxLayout(searchRow);
    row->setContentsMargins(14, 10, 12, 8);
    row->setSpacing(8);
    m_search = new QLineEdit(searchRow);
    m_search->setPlaceholderText(QStringLiteral("搜索域名 / 状态..."));
    m_search->setAccessibleName(QStringLiteral("搜索日志"));
    // The magnifier's button takes its name from the action.
    m_search->addAction(LineIcon::icon(LineIconKind::search, cs.onSurfaceVariant, 16), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("搜索"));
    m_search->setMinimumHeight(34);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 8px;"
                                           " background: %2; color: %3; }")
                                .arg(cs.outlineVariant.name(), cs.surface.name(), cs.onSurface.name()));
    row->addWidget(m_search, 1);
    m_copy = new QToolButton(searchRow);
    m_copy->setAutoRaise(true);
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setToolTip(QStringLiteral("复制全部日志"));
    m_copy->setAccessibleName(QStringLiteral("复制全部日志"));
    m_copy->setIcon(LineIcon::icon(LineIconKind::copy, cs.onSurfaceVariant, 18));
    m_copy->setIconSize(QSize(18, 18));
    row->addWidget(m_copy);
    body()->addWidget(searchRow);

    auto *headers = new QWidget(this);
    auto *headerRow = new QHBoxLayout(headers);
    headerRow->setContentsMargins(16, 2, 16, 4);
    headerRow->setSpacing(8);
    const QColor headerColour = cs.onSurfaceVariant;
    headerRow->addWidget(cell(QStringLiteral("时间"), headerColour, headers, 64));
    headerRow->addWidget(cell(QStringLiteral("状态"), headerColour, headers, 44));
    // The destination header stretches like the destination cell in each row. The header's 16 px
    // side margin equals the rows' 8 px host margin plus their 8 px row margin, so the columns
    // line up.
    headerRow->addWidget(cell(QStringLiteral("域名 : 端口"), headerColour, headers), 1);
    auto *routeHeader = cell(QStringLiteral("线路"), headerColour, headers);
    routeHeader->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(routeHeader);
    body()->addWidget(headers);
    addDivider();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("logList"));
    // Because the height is fixed, a long log scrolls inside the list instead of growing the
    // block.
    m_scroll->setFixedHeight(kListHeight);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The host widget holds the rows and the placeholder. Widget resizing makes it follow the
    // viewport width, and with the horizontal scroll bar off, long destinations elide instead of
    // scrolling.
    m_rowsHost = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(8, 4, 8, 4);
    m_rows->setSpacing(2);
    m_scroll->setWidget(m_rowsHost);
    body()->addWidget(m_scroll);
    // The placeholder is created once and kept. rebuild() takes it out of the layout without
    // deleting it and adds it back when needed.
    m_placeholder = new PlainLabel(m_rowsHost);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_placeholder->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(cs.onSurfaceVariant.name()));

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuild();
    });
    connect(m_copy, &QToolButton::clicked, this, [this] {
        // The copy uses m_lines, the raw unfiltered lines, joined by newlines.
        Clipboard::setText(m_lines.join(QLatin1Char('\n')));
        Snackbar::show(this, QStringLiteral("已复制全部日志"), SnackKind::plain, 2000);
    });
    // Each update replaces m_lines as a whole and rebuilds every row.
    container->watch(tunnelLogsProvider, this, [this](const QStringList &lines) {
        m_lines = lines;
        rebuild();
    });
}

// While the placeholder is hidden this returns an empty string, so callers see text only when it
// is actually showing.
QString _MacLogPanel::placeholderText() const { return m_placeholder->isHidden() ? QString() : m_placeholder->text(); }

void _MacLogPanel::rebuild()
{
    const ColorScheme &cs = Theme::scheme();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The scroll position is read before the rows change, because replacing them changes the
    // maximum. Being within 4 px of the end counts as the bottom, and so does an empty list, where
    // value and maximum are both 0. The later scroll to the end is queued so that it reads the
    // maximum after the new rows are laid out.
    const bool atBottom = bar->value() >= bar->maximum() - 4;
    // Copying is disabled only when there are no raw lines at all, whatever the filter shows.
    m_copy->setEnabled(!m_lines.isEmpty());
    m_shown = _LogEntry::entries(m_lines, m_query);

    // Rows are deleted at once, the placeholder is skipped so that it survives, and spacer items
    // are freed along with their layout items.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (item->widget() != m_placeholder)
            delete item->widget();
        delete item;
    }
    for (const _LogEntry &e : std::as_const(m_shown)) {
        const Tint tint = tintOf(e);
        auto *row = new QWidget(m_rowsHost);
        row->setObjectName(QStringLiteral("logRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(
            QStringLiteral("#logRow { background: %1; border-radius: 6px; }").arg(tint.row.name(QColor::HexArgb)));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 3, 8, 3);
        line->setSpacing(8);
        const QColor text = cs.onSurface;
        line->addWidget(cell(e.time, cs.onSurfaceVariant, row, 64));
        line->addWidget(cell(e.level, e.isError ? cs.error : text, row, 44));
        auto *destination = new _ElidedLabel(row);
        destination->setFont(rulesMonospace(12));
        destination->setFullText(e.destination);
        destination->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg((e.isError ? cs.error : text).name()));
        line->addWidget(destination, 1);
        auto *label = cell(e.label, tint.label, row);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label);
        m_rows->addWidget(row);
    }
    m_placeholder->setVisible(m_shown.isEmpty());
    // The placeholder text depends on whether a query is set: no lines yet, or no match.
    m_placeholder->setText(m_query.isEmpty() ? QStringLiteral("暂无日志，连接后显示") : QStringLiteral("无匹配项"));
    // The placeholder takes stretch 1 to fill the list area; otherwise a trailing stretch keeps
    // the rows packed at the top.
    if (m_shown.isEmpty())
        m_rows->addWidget(m_placeholder, 1);
    else
        m_rows->addStretch(1);
    // Follow new lines while the reader is at the end of the list.
    if (atBottom)
        QMetaObject::invokeMethod(
            this, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
}
