#pragma once

#include "widgets/line_icon.h"
#include "widgets/plain_label.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>

class QPainter;
class QVBoxLayout;
class ToggleSwitch;

// The colour in HSL with its lightness lowered by `amount` (clamped to 0..1).
QColor _darken(const QColor &colour, double amount);

// The hairline between the rows of a block.
class _BlockDivider : public QWidget {
public:
    explicit _BlockDivider(QWidget *parent = nullptr);
    // The same line drawn by a view that paints its own rows.
    static void draw(QPainter &painter, int top, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What sets one block apart from the others.
struct _BlockStyle {
    QColor accent;
    QColor lightHeader; // header background in the light theme
    LineIconKind icon;
};

// The titled frame of every block of the rules tab: a header (icon, bold
// title, fainter subtitle, optional trailing control at the right, optional
// note line under it) over a body of rows, inside a rounded frame with a
// hairline border. In the dark theme the header is the accent at 18 % and the
// title the accent at 90 %; in the light theme the header is the block's own
// light colour and the title the accent darkened by 0.15.
class _SectionBlock : public QFrame {
public:
    _SectionBlock(const _BlockStyle &style, const QString &title, const QString &subtitle, const QString &note = {},
                  QWidget *trailing = nullptr, QWidget *parent = nullptr);

    // Rows go here, with a _BlockDivider between them where the block wants one.
    QVBoxLayout *body() const { return m_body; }
    _BlockDivider *addDivider();

    QString title() const;
    QString subtitle() const;
    QString note() const;
    QWidget *trailing() const { return m_trailing; }

    static QColor headerColour(const _BlockStyle &style, bool dark);
    static QColor titleColour(const _BlockStyle &style, bool dark);

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_note = nullptr;
    QWidget *m_trailing;
    QVBoxLayout *m_body;
};

// A row with a title, a smaller subtitle and a switch at its right end.
class _SwitchRow : public QWidget {
public:
    _SwitchRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    ToggleSwitch *toggle() const { return m_switch; }
    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString &text);
    // Title and subtitle at 38 % opacity (the setting cannot be used now).
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

private:
    void applyColours();

    QLabel *m_title;
    QLabel *m_subtitle;
    ToggleSwitch *m_switch;
    bool m_dimmed = false;
};

// One line of text cut with an ellipsis to the width it gets.
class _ElidedLabel : public PlainLabel {
public:
    explicit _ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};

// A small icon followed by a wrapped line of text.
class _NoteLine : public QWidget {
public:
    _NoteLine(LineIconKind icon, const QString &text, const QColor &colour, QWidget *parent = nullptr);
    QString text() const;
    void setContent(LineIconKind icon, const QString &text, const QColor &colour);

private:
    QLabel *m_icon;
    QLabel *m_text;
};
