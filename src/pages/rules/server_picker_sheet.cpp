/*
 * Fills a bottom sheet that picks a route's target: a title and close button over a scrolling list
 * rebuilt from the servers provider. The constructor builds the fixed parts and registers a watch
 * on serversProvider whose callback runs rebuild. rebuild empties the list and fills it with
 * either a spinner, an error message, or the rows: direct, follow-the-proxy, then one row per
 * server. Each row holds its _ServerChoice and closes the enclosing BottomSheet with it when
 * clicked, while the close button closes the sheet with no value. m_state, m_rows and m_rowTexts
 * mirror whatever rebuild last put on screen.
 */
#include "pages/rules/server_picker_sheet.h"

#include "pages/rules/section_block.h"
#include "platform/format/display_name.h"
#include "platform/format/text_elements.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row of the picker; a tap closes the sheet with its choice.
class _PickerRow : public QWidget {
public:
    // The choice is moved into the row so a click can hand it back unchanged; checked only decides
    // whether the tick mark is drawn.
    _PickerRow(QWidget *tile, const QString &title, const QString &subtitle, bool checked, _ServerChoice choice,
               QWidget *parent)
        : QWidget(parent), m_choice(std::move(choice))
    {
        const ColorScheme &cs = Theme::scheme();
        setCursor(Qt::PointingHandCursor);
        // The accessible name uses the same cleaned title that the label shows, not the raw server
        // name.
        setAccessibleName(DisplayName::clean(title));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        // Tiles are made without a parent; reparenting here makes the row own the tile and delete
        // it with itself when rebuild clears the list.
        tile->setParent(this);
        row->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new _ElidedLabel(this);
        name->setFullText(DisplayName::clean(title));
        name->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(cs.onSurface.name()));
        texts->addWidget(name);
        auto *second = new PlainLabel(subtitle, this);
        second->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.onSurfaceVariant.name()));
        texts->addWidget(second);
        row->addLayout(texts, 1);
        // Only the row matching the current choice gets the 20-px tick, drawn at this widget's
        // device pixel ratio.
        if (checked) {
            auto *mark = new PlainLabel(this);
            mark->setPixmap(LineIcon::pixmap(LineIconKind::check, cs.primary, 20, devicePixelRatioF()));
            row->addWidget(mark);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left-button release inside the row counts, so pressing a row and dragging off it
        // before releasing chooses nothing.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        // When no enclosing sheet is found the click is ignored; otherwise the sheet closes
        // carrying the choice as a QVariant, which needs the Q_DECLARE_METATYPE in the header.
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close(QVariant::fromValue(m_choice));
    }

private:
    _ServerChoice m_choice;
};

// A 38×38 rounded square with a 20-px line icon, drawn at a fixed pixel ratio of 2.0, on the given
// background.
QLabel *iconTile(LineIconKind icon, const QColor &fg, const QColor &bg)
{
    auto *tile = new QLabel;
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(LineIcon::pixmap(icon, fg, 20, 2.0));
    // HexArgb keeps the alpha channel, so a translucent background such as the 0.15-alpha green of
    // the direct row stays translucent in the style sheet.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(bg.name(QColor::HexArgb)));
    return tile;
}

// The tile for a server row: its leading text on the primary-container colours, at the same 38×38
// size as the icon tiles.
QLabel *textTile(const QString &text)
{
    const ColorScheme &cs = Theme::scheme();
    auto *tile = new PlainLabel(text);
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 13px; font-weight: 700;")
            .arg(cs.primaryContainer.name(), cs.onPrimaryContainer.name()));
    return tile;
}

} // namespace

// Delegates to TextElements::leading with a count of 2.
QString _ServerPickerSheet::tileText(const QString &name) { return TextElements::leading(name, 2); }

_ServerPickerSheet::_ServerPickerSheet(Container *container, std::optional<qint64> serverId, bool direct,
                                       QWidget *parent)
    : QWidget(parent), m_container(container), m_serverId(serverId), m_direct(direct)
{
    const ColorScheme &cs = Theme::scheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 10);
    auto *title = new PlainLabel(QStringLiteral("选择节点"), this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 700;").arg(cs.onSurface.name()));
    header->addWidget(title);
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurfaceVariant, 20));
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(new _BlockDivider(this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable host follows the viewport width, and with the horizontal bar off, long server
    // names are shortened by _ElidedLabel instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *host = new QWidget(scroll);
    m_body = new QVBoxLayout(host);
    m_body->setContentsMargins(0, 4, 0, 4);
    m_body->setSpacing(0);
    scroll->setWidget(host);
    column->addWidget(scroll, 1);
    // Closing here passes no value, which the sheet's caller sees as "nothing chosen".
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });
    // The value passed in is ignored; rebuild reads the provider again itself.
    container->watch(serversProvider, this, [this](const AsyncValue<QList<Server>> &) { rebuild(); });
}

QStringList _ServerPickerSheet::rowTexts() const { return m_rowTexts; }

void _ServerPickerSheet::rebuild()
{
    const ColorScheme &cs = Theme::scheme();
    // takeAt(0) until empty removes every item; widget() is null for the trailing stretch, and
    // deleting null does nothing, so only the layout item is freed there.
    while (QLayoutItem *item = m_body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The lists are cleared with the widgets so rows() never returns pointers to deleted rows.
    m_rows.clear();
    m_rowTexts.clear();
    QWidget *host = m_body->parentWidget();
    const AsyncValue<QList<Server>> servers = m_container->read(serversProvider);
    if (!servers.hasValue()) {
        auto *area = new QWidget(host);
        area->setFixedHeight(160);
        auto *box = new QVBoxLayout(area);
        box->setAlignment(Qt::AlignCenter);
        // An error counts only while nothing is loading: with both an error and a reload in
        // progress, the spinner is shown instead.
        if (servers.hasError() && !servers.isLoading()) {
            m_state = QStringLiteral("error");
            auto *icon = new PlainLabel(area);
            icon->setAlignment(Qt::AlignCenter);
            icon->setPixmap(LineIcon::pixmap(LineIconKind::warning, cs.error, 28, devicePixelRatioF()));
            box->addWidget(icon);
            auto *text = new PlainLabel(QStringLiteral("加载节点失败"), area);
            text->setAlignment(Qt::AlignCenter);
            text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(cs.onSurfaceVariant.name()));
            box->addWidget(text);
        } else {
            m_state = QStringLiteral("loading");
            box->addWidget(new Spinner(28, area), 0, Qt::AlignCenter);
        }
        m_body->addWidget(area);
        return;
    }
    m_state = QStringLiteral("list");
    // A divider goes before every row but the first, so three rows get two dividers.
    auto add = [this, host](QWidget *tile, const QString &title, const QString &subtitle, bool checked,
                            const _ServerChoice &choice) {
        if (!m_rows.isEmpty())
            m_body->addWidget(new _BlockDivider(host));
        auto *row = new _PickerRow(tile, title, subtitle, checked, choice, host);
        m_rows << row;
        // The test text uses the raw title, not the cleaned one shown on screen.
        m_rowTexts << (checked ? title + QStringLiteral(" ✓") : title);
        m_body->addWidget(row);
    };
    QColor green(0x10, 0xB9, 0x81);
    QColor greenBg = green;
    greenBg.setAlphaF(0.15);
    add(iconTile(LineIconKind::linkOff, green, greenBg), QStringLiteral("直连"), QStringLiteral("绕过代理直接访问"),
        m_direct, _ServerChoice{std::nullopt, std::nullopt, true});
    // Follow-the-proxy is checked when neither direct nor a server is set; its choice is
    // default-built: no id, no name, direct false.
    add(iconTile(LineIconKind::router, cs.onPrimaryContainer, cs.primaryContainer), QStringLiteral("跟随代理"),
        QStringLiteral("使用主连接节点"), !m_direct && !m_serverId, _ServerChoice{});
    // A server row is checked only when not direct and its id equals m_serverId; if that id
    // matches no listed server, no row is checked.
    for (const Server &s : servers.value())
        add(textTile(tileText(s.name)), s.name, s.type.toUpper(), !m_direct && m_serverId == s.id,
            _ServerChoice{s.id, s.name, false});
    // The stretch keeps a short list at the top of the viewport.
    m_body->addStretch(1);
}
