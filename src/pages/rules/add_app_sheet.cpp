/*
 * Builds the bottom-sheet content for adding per-application routes from presets. The sheet lays
 * out one _PresetCell per offered preset in a three-column grid, and each cell calls back with its
 * preset on a left-click release. The sheet holds no route state of its own: it forwards the
 * chosen preset to onAdd, or the custom request to onCustom, and closes the enclosing BottomSheet
 * found through BottomSheet::of.
 */
#include "pages/rules/add_app_sheet.h"

#include "pages/rules/app_routes_list.h"
#include "pages/rules/section_block.h"
#include "widgets/bottom_sheet.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Cells per grid row: the cell at index i goes to row i / kColumns and column i % kColumns, so
// index 4 lands in row 1, column 1.
constexpr int kColumns = 3;
}

_PresetCell::_PresetCell(const AppPreset &preset, std::function<void(AppPreset)> onTap, QWidget *parent)
    : QWidget(parent), m_preset(preset), m_onTap(std::move(onTap))
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("presetCell"));
    // Needed for a plain QWidget subclass to paint the style sheet's background and hover colour.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#presetCell { background: %1; border-radius: 14px; }"
                                 " #presetCell:hover { background: %2; }")
                      .arg(cs.surfaceVariant.name(), cs.secondaryContainer.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 8, 10);
    column->setSpacing(6);
    auto *tileRow = new QHBoxLayout;
    tileRow->addStretch(1);
    tileRow->addWidget(new _LetterTile(preset.letter, QColor::fromRgba(preset.color), 44, this));
    tileRow->addStretch(1);
    column->addLayout(tileRow);
    auto *label = new PlainLabel(preset.label, this);
    label->setObjectName(QStringLiteral("presetLabel"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // Two lines at most; the rest is cut.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600; background: transparent;")
                             .arg(cs.onSurface.name()));
    column->addWidget(label);
    auto *add = new PlainLabel(this);
    add->setAlignment(Qt::AlignCenter);
    add->setPixmap(LineIcon::pixmap(LineIconKind::add, cs.primary, 14, devicePixelRatioF()));
    add->setStyleSheet(QStringLiteral("background: transparent;"));
    column->addWidget(add);
}

void _PresetCell::mouseReleaseEvent(QMouseEvent *event)
{
    // The tap fires on release only while the pointer is still inside the cell, so dragging off
    // cancels it; without a callback the cell does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_preset);
}

_AddAppSheet::_AddAppSheet(QList<AppPreset> offered, std::function<void(AppPreset)> onAdd,
                           std::function<void()> onCustom, QWidget *parent)
    : QWidget(parent), m_empty(offered.isEmpty())
{
    const ColorScheme &cs = Theme::scheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 10);
    auto *title = new PlainLabel(QStringLiteral("添加应用分流"), this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 700;").arg(cs.onSurface.name()));
    header->addWidget(title);
    header->addStretch(1);
    m_custom = new QPushButton(QStringLiteral("自建"), this);
    m_custom->setFlat(true);
    m_custom->setCursor(Qt::PointingHandCursor);
    m_custom->setIcon(LineIcon::icon(LineIconKind::tune, cs.primary, 16));
    m_custom->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; font-weight: 600; }")
            .arg(cs.primary.name()));
    header->addWidget(m_custom);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurfaceVariant, 20));
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(new _BlockDivider(this));

    if (m_empty) {
        auto *none = new PlainLabel(QStringLiteral("所有预设应用已添加"), this);
        none->setObjectName(QStringLiteral("emptyText"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(20, 40, 20, 40);
        none->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(cs.onSurfaceVariant.name()));
        column->addWidget(none);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // Resizable so the grid takes the viewport width and the three stretched columns share it;
        // horizontal scrolling is turned off.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *grid = new QWidget(scroll);
        auto *cells = new QGridLayout(grid);
        cells->setContentsMargins(16, 14, 16, 6);
        cells->setSpacing(10);
        // A tap adds the preset, then closes the sheet.
        auto addThenClose = [this, onAdd](AppPreset preset) {
            // onAdd runs before the sheet closes, so the caller gets the preset while the sheet
            // still exists; with a null onAdd the tap only closes the sheet.
            if (onAdd)
                onAdd(std::move(preset));
            if (BottomSheet *sheet = BottomSheet::of(this))
                sheet->close();
        };
        for (int i = 0; i < offered.size(); ++i) {
            auto *cell = new _PresetCell(offered.at(i), addThenClose, grid);
            m_cells << cell;
            cells->addWidget(cell, i / kColumns, i % kColumns);
        }
        for (int c = 0; c < kColumns; ++c)
            cells->setColumnStretch(c, 1);
        // The stretch goes to the first row after the last row of cells, which keeps the cells
        // packed at the top. With 4 presets, rows 0 and 1 hold cells and (4+2)/3 = 2 takes the
        // stretch; with 3 presets it is row 1.
        cells->setRowStretch(int(offered.size() + kColumns - 1) / kColumns, 1);
        scroll->setWidget(grid);
        column->addWidget(scroll, 1);
    }

    connect(m_close, &QToolButton::clicked, this, [this] {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });
    // Here the order is reversed from a preset tap: the sheet closes first, then onCustom runs.
    connect(m_custom, &QPushButton::clicked, this, [this, onCustom] {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
        if (onCustom)
            onCustom();
    });
}

// Returns the same text as the empty-state label, and an empty string whenever presets were
// offered.
QString _AddAppSheet::emptyText() const { return m_empty ? QStringLiteral("所有预设应用已添加") : QString(); }
