#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

// The client on a real X server, as a user meets it: pointer and keyboard
// through the server (xdotool, which uses its XTEST extension), and what the
// server shows read back from its screen. Only for the walks that run on
// Xvfb with Qt's xcb platform.
namespace X11Screen {

// True on Qt's xcb platform with a display to talk to.
bool available();
// Moves the pointer over `widget` (its centre, or `at` in its coordinates)
// and clicks the left button there, through the X server. False (with
// *error) when the widget is not on the screen or xdotool failed.
bool click(QWidget *widget, QString *error, QPoint at = QPoint(-1, -1));
// Types `text` with the keyboard (into whatever has the focus).
bool type(const QString &text, QString *error);
// Presses one key by its X name ("ctrl+a", "BackSpace").
bool key(const QString &name, QString *error);
// What the server shows in `area` (global coordinates), as it shows it.
QImage grab(const QRect &area);
// The part of `widget` not clipped away by its parents, in global coordinates.
QRect shownArea(QWidget *widget);

// Text readability: the contrast ratio (WCAG 2) of two colours, 1 to 21.
double contrast(const QColor &a, const QColor &b);

// One text-bearing control as it is drawn: its background (the commonest
// colour of its area), its text colour (the colour furthest from that
// background in contrast, among colours drawn at least a few pixels) and
// their contrast.
struct DrawnText {
    QString text;
    QString what; // class and object name
    QRect area;   // global
    QColor background;
    QColor foreground;
    double ratio = 0;
};
// Every shown label and button with text under `root`, read from `screen`
// (the grab of `screenArea`).
// `exempt` leaves out what is drawn faded on purpose.
QList<DrawnText> drawnTexts(QWidget *root, const QImage &screen, const QRect &screenArea,
                            const std::function<bool(QWidget *)> &exempt = {});
QString describe(const DrawnText &t);

} // namespace X11Screen
