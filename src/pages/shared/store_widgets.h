#pragma once
#include "widgets/plain_label.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <optional>

class BusyButton;
class Container;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
struct PaymentMethod;

// The plan icon: the first run of emoji of the plan's name, or a premium
// badge when the name has none.
class _PlanIcon : public PlainLabel {
public:
    _PlanIcon(const QString &planName, int size, QWidget *parent = nullptr);
    // The emoji shown ("" for the badge).
    QString run() const { return m_run; }

private:
    QString m_run;
};

// A small pill: the text in `colour` on a tint of it.
class _Tag : public PlainLabel {
public:
    _Tag(const QString &text, const QColor &colour, QWidget *parent = nullptr);
};

// The pieces the store and account pages are built from.
class StoreUi {
public:
    // The title bar of a page: a back arrow when `back` (it pops the page),
    // the title, and room for buttons at the right (`trailing`).
    static QWidget *titleBar(const QString &title, bool back, QWidget *page, QHBoxLayout **trailing = nullptr);
    // A round icon-like button with a one-glyph text and a tooltip.
    static QPushButton *glyphButton(const QString &glyph, const QString &tooltip, QWidget *parent);
    // A scrolling column filling `page` below its title bar; the layout to fill.
    static QVBoxLayout *scrollColumn(QWidget *page, QVBoxLayout *pageLayout, QScrollArea **area = nullptr);
    // A rounded card frame; `border` in the outline variant unless given.
    static QFrame *card(QWidget *parent, const QString &name, std::optional<QColor> background = std::nullopt,
                        std::optional<QColor> border = std::nullopt);
    static QLabel *text(const QString &text, QWidget *parent, int pixelSize = 14, bool bold = false,
                        std::optional<QColor> colour = std::nullopt);
    static QLabel *muted(const QString &text, QWidget *parent, int pixelSize = 13);
    // One line cut with an ellipsis to the width it gets.
    static QLabel *elided(const QString &text, QWidget *parent, int pixelSize = 13,
                          std::optional<QColor> colour = std::nullopt);
    static BusyButton *filledButton(const QString &text, QWidget *parent, std::optional<QColor> fill = std::nullopt);
    static BusyButton *tonalButton(const QString &text, QWidget *parent);
    static BusyButton *outlinedButton(const QString &text, QWidget *parent,
                                      std::optional<QColor> colour = std::nullopt);
    static QPushButton *textButton(const QString &text, QWidget *parent, std::optional<QColor> colour = std::nullopt);
    static QFrame *divider(QWidget *parent);
    // A payment method to tap: its icon, the name and a chevron, drawn as a
    // rounded row named `name` (the checkout's cards and the sheet's rows).
    static QPushButton *methodButton(const PaymentMethod &method, const QString &name, int minHeight, int radius,
                                     QWidget *parent);
    // Refreshes the login state without waiting (after a payment or a
    // switch: balance, plan and expiry follow on every screen).
    static void refreshAccount(Container *container);

    // A modal alert over the window of `from`: title, text and buttons from
    // left to right; resumes with the index of the button pressed, or none
    // when it was dismissed (Escape, the window going away). The button at
    // `filled` is drawn filled, the one at `danger` in the error colour.
    static QCoro::Task<std::optional<int>> alert(QWidget *from, QString title, QString text, QStringList buttons,
                                                 int filled = -1, int danger = -1);
};
