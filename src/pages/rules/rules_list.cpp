/*
 * Implements a virtualised rule list: only the rows in view exist, and a pool of _RuleRow widgets
 * is rebound to new indexes as the list scrolls. setRules stores the strings, fixes the widget's
 * height to at most kShownRows rows and calls updateExtent. updateExtent sets the scroll bar's
 * range from the row count and calls placeRows. placeRows binds pool rows to the visible indexes
 * and positions them by hand on the viewport. paintEvent draws the dividers between rows directly
 * on the viewport.
 */
#include "pages/rules/rules_list.h"

#include "pages/rules/rules_font.h"
#include "pages/rules/section_block.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <limits>

// One row in sight: the rule's text cut to its width and the remove button.
// The list binds it to whichever rule scrolls into its place.
class _RuleRow : public QWidget {
public:
    // Every row gets the list's remove callback, captured by value, so a row reused for another
    // rule needs no reconnection.
    _RuleRow(const std::function<void(QString)> &onRemove, QWidget *parent) : QWidget(parent)
    {
        const ColorScheme &cs = Theme::scheme();
        setFixedHeight(_RulesList::kRowHeight);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(16, 6, 8, 6);
        m_text = new _ElidedLabel(this);
        m_text->setFont(rulesMonospace(13));
        m_text->setStyleSheet(QStringLiteral("color: %1;").arg(cs.onSurface.name()));
        line->addWidget(m_text, 1);
        m_remove = new QPushButton(this);
        m_remove->setFlat(true);
        m_remove->setCursor(Qt::PointingHandCursor);
        m_remove->setToolTip(QStringLiteral("删除"));
        m_remove->setAccessibleName(QStringLiteral("删除"));
        m_remove->setIcon(LineIcon::icon(LineIconKind::close, cs.onSurfaceVariant, 16));
        m_remove->setFixedSize(30, 30);
        m_remove->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 15px; }"
                                               " QPushButton:hover { background: %1; }")
                                    .arg(cs.surfaceVariant.name()));
        line->addWidget(m_remove);
        connect(m_remove, &QPushButton::clicked, this, [this, onRemove] {
            // A copy: removing rebinds this row while the call runs.
            const QString rule = m_rule;
            if (onRemove)
                onRemove(rule);
        });
    }

    // The index is always updated. The text is reset only when the rule differs, so a rebind to
    // the same string skips re-eliding.
    void bind(int index, const QString &rule)
    {
        m_index = index;
        if (m_bound && rule == m_rule)
            return;
        m_bound = true;
        m_rule = rule;
        m_text->setFullText(rule);
    }
    int index() const { return m_index; }
    QPushButton *removeButton() const { return m_remove; }

private:
    int m_index = -1;
    bool m_bound = false;
    QString m_rule;
    _ElidedLabel *m_text;
    QPushButton *m_remove;
};

// setRules({}) starts the list in its empty state, with the empty label shown.
_RulesList::_RulesList(QString emptyText, std::function<void(QString)> onRemove, QWidget *parent)
    : QAbstractScrollArea(parent), m_emptyText(std::move(emptyText)), m_onRemove(std::move(onRemove))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowPitch);
    m_empty = new PlainLabel(m_emptyText, viewport());
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(16, 18, 16, 18);
    m_empty->setStyleSheet(
        QStringLiteral("color: %1; font-style: italic; font-size: 13px;").arg(Theme::scheme().onSurfaceVariant.name()));
    setRules({});
}

// Returns the placeholder only while the list is empty, and an empty string otherwise.
QString _RulesList::emptyText() const { return m_rules.isEmpty() ? m_emptyText : QString(); }

// Only rows currently built have a button; an index scrolled out of view returns null.
QPushButton *_RulesList::removeButton(int row) const
{
    for (_RuleRow *r : m_pool) {
        if (!r->isHidden() && r->index() == row)
            return r->removeButton();
    }
    return nullptr;
}

QList<int> _RulesList::builtRows() const
{
    QList<int> out;
    for (_RuleRow *r : m_pool) {
        if (!r->isHidden())
            out << r->index();
    }
    return out;
}

void _RulesList::setRules(const QStringList &rules)
{
    m_rules = rules;
    m_empty->setVisible(rules.isEmpty());
    // For example, with more rules than kShownRows the height is kShownRows × kRowPitch − 1. The
    // −1 drops the divider line after the last row, since dividers go only between rows.
    const int rows = int(qMin<qsizetype>(rules.size(), kShownRows));
    setFixedHeight(rules.isEmpty() ? m_empty->sizeHint().height() : rows * kRowPitch - 1);
    updateExtent();
}

// Scrolls the least amount: up until the row's top is visible, or down until its bottom is.
// Out-of-range rows are ignored.
void _RulesList::scrollToRow(int row)
{
    if (row < 0 || row >= m_rules.size())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = row * kRowPitch;
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRowHeight > bar->value() + viewport()->height())
        bar->setValue(top + kRowHeight - viewport()->height());
}

void _RulesList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateExtent();
}

// Rows are positioned by hand, so a scroll re-places them instead of shifting viewport pixels.
void _RulesList::scrollContentsBy(int, int) { placeRows(); }

void _RulesList::updateExtent()
{
    const int height = viewport()->height();
    // The content height is computed in 64 bits so a huge list cannot overflow int. The range is
    // then clamped into int for the scroll bar.
    const qint64 content = m_rules.isEmpty() ? 0 : qint64(m_rules.size()) * kRowPitch - 1;
    QScrollBar *bar = verticalScrollBar();
    // The page step is kept at 1 or more even before the viewport has a height.
    bar->setPageStep(qMax(1, height));
    const qint64 range = std::clamp<qint64>(content - height, 0, std::numeric_limits<int>::max());
    bar->setRange(0, int(range));
    m_empty->setGeometry(0, 0, viewport()->width(), m_empty->sizeHint().height());
    placeRows();
}

void _RulesList::placeRows()
{
    const int offset = verticalScrollBar()->value();
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int count = int(m_rules.size());
    const int first = offset / kRowPitch;
    // For example, at offset 0 with a viewport 3 × kRowPitch − 1 high, last is (3 × kRowPitch − 2)
    // / kRowPitch = 2, so rows 0 to 2 are built. An empty list gives last −1 and needed 0.
    const int last = count == 0 ? -1 : qMin(count - 1, (offset + qMax(height, 1) - 1) / kRowPitch);
    const int needed = qMax(0, last - first + 1);
    // The pool only grows. Rows beyond `needed` are hidden, not deleted, and are reused later.
    while (m_pool.size() < needed)
        m_pool << new _RuleRow(m_onRemove, viewport());
    for (int k = 0; k < m_pool.size(); ++k) {
        _RuleRow *row = m_pool.at(k);
        if (k >= needed) {
            row->hide();
            continue;
        }
        const int index = first + k;
        row->bind(index, m_rules.at(index));
        // The top row may start above the viewport (negative y) when it is partly scrolled out.
        row->setGeometry(0, index * kRowPitch - offset, width, kRowHeight);
        row->show();
    }
    viewport()->update();
}

void _RulesList::paintEvent(QPaintEvent *)
{
    // With fewer than two rules there is no gap between rows to draw.
    if (m_rules.size() < 2)
        return;
    QPainter p(viewport());
    const int offset = verticalScrollBar()->value();
    // Starts at index 1 because no divider goes above the first row. Each divider sits one pixel
    // above row i.
    const int first = qMax(1, offset / kRowPitch);
    for (int i = first; i < m_rules.size(); ++i) {
        const int y = i * kRowPitch - 1 - offset;
        // Stops at the first divider below the viewport, so drawing costs only the visible rows.
        if (y >= viewport()->height())
            break;
        _BlockDivider::draw(p, y, viewport()->width());
    }
}
