#pragma once

#include <QString>

class QLabel;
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
    // A rounded tile in the primary container colour holding `glyph`.
    static QLabel *tile(int size, const QString &glyph, double opacity, QWidget *parent);
    static QLabel *title(const QString &text, int pointSize, QWidget *parent);
    static QLabel *muted(const QString &text, QWidget *parent);
};
