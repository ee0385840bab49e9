#pragma once

#include <QStyledItemDelegate>

// Paints one row of the node sheet's list as a card: the flag badge with the
// region code, the name, the protocol tag and the rate, and at the right the
// connectivity and latency badges or the selected mark. Nothing per row is
// a widget, so hundreds of rows cost only what is on screen.
class NodeCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // A card's height (a selected card's frame is a pixel wider on each
    // side), and the gap below it.
    static constexpr int kCardHeight = 62;
    static constexpr int kSelectedCardHeight = 64;
    static constexpr int kGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
