#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class _RuleRow;

// A custom rule list: the rules in stored order, each with a remove button,
// or the empty text. It is a view over the stored list: row widgets exist
// only for the rows in sight and are reused as the list scrolls, so neither
// building nor showing it grows with the number of rules (a restored backup
// may hold a hundred thousand). Up to kShownRows rules it is as tall as its
// rows; beyond that it scrolls within itself, so the blocks under it stay in
// reach.
class _RulesList : public QAbstractScrollArea {
public:
    static constexpr int kRowHeight = 42;
    static constexpr int kRowPitch = kRowHeight + 1; // the hairline between rows
    static constexpr int kShownRows = 8;

    _RulesList(QString emptyText, std::function<void(QString)> onRemove, QWidget *parent = nullptr);
    void setRules(const QStringList &rules);
    QStringList shownRules() const { return m_rules; }
    QString emptyText() const;
    // The remove button of a row in sight; null for a row scrolled away.
    QPushButton *removeButton(int row) const;
    // The rows that have widgets now, top to bottom.
    QList<int> builtRows() const;
    // Scrolls the least that brings the row into sight.
    void scrollToRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateExtent();
    void placeRows();

    QString m_emptyText;
    std::function<void(QString)> m_onRemove;
    QStringList m_rules;
    QLabel *m_empty;
    QList<_RuleRow *> m_pool;
};
