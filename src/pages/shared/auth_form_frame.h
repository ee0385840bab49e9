#pragma once

#include "widgets/line_icon.h"

#include <QString>

class BusyButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The frame the three account screens share: a scrolling area filling the
// screen with one column, at most 480 pixels wide, centred at the top.
class AuthFormFrame {
public:
    // Builds the frame inside `screen` and gives the column to fill.
    static QVBoxLayout *build(QWidget *screen);
    // The brand logo, size x size with rounded corners; a rounded tile with a
    // shield when the asset cannot be loaded.
    static QLabel *logo(int size, QWidget *parent);
    // A rounded tile in the primary container colour (at `opacity`) holding `icon`.
    static QLabel *tile(int size, LineIconKind icon, double opacity, QWidget *parent);
    static QLabel *title(const QString &text, int pointSize, QWidget *parent);
    static QLabel *muted(const QString &text, QWidget *parent);
    // The full-width filled button of a form; while busy it shows a small
    // white ring on its primary fill.
    static BusyButton *primaryButton(const QString &text, QWidget *parent);
    // The outlined full-width button and the plain text button.
    static QPushButton *outlinedButton(const QString &text, QWidget *parent);
    static QPushButton *textButton(const QString &text, QWidget *parent);
};
