#pragma once

#include "widgets/line_icon.h"

#include <QWidget>

class ElidedLabel;
class QHBoxLayout;
class QToolButton;

// The bar at the top of a page pushed on the page stack: a leading button
// (a back arrow or a cross) that closes the page, the title on one line cut
// with an ellipsis, and room for widgets at the trailing end.
//
//     auto *bar = new AppBar(QStringLiteral("工单支持"), AppBar::Leading::back, this);
//     bar->addTrailing(chip);
class AppBar : public QWidget {
    Q_OBJECT
public:
    enum class Leading { back, close, none };
    static constexpr int kHeight = 56;

    AppBar(const QString &title, Leading leading, QWidget *page);

    void setTitle(const QString &title);
    QString title() const;
    void addTrailing(QWidget *widget);
    // A round icon button at the trailing end (e.g. refresh), named `name`.
    QToolButton *addIconButton(LineIconKind icon, const QString &tooltip, const QString &name);
    QToolButton *leadingButton() const { return m_leading; }

Q_SIGNALS:
    // The leading button was pressed; unless someone is connected, the page
    // is popped off its stack.
    void leadingPressed();

private:
    ElidedLabel *m_title;
    QToolButton *m_leading = nullptr;
    QHBoxLayout *m_row;
};
