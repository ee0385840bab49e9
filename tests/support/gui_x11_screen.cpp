/*
 * Drives the client through a real X server and checks how it is drawn. Input goes through xdotool
 * child processes, each awaited while the test's event loop keeps running. Output is a screen grab
 * in global coordinates. drawnTexts walks a widget tree, cuts each visible, enabled text-bearing
 * control's shown area out of a grab the caller made, and estimates background and text colours by
 * counting pixel colours. contrast turns two colours into a WCAG ratio, and describe formats one
 * result for a failure message.
 */
#include "support/gui_x11_screen.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <cmath>

namespace X11Screen {

namespace {

// False with *error filled when the tool outlives the 20 s wait, crashes or exits nonzero; merged
// channels put its stderr into the message.
bool xdotool(const QStringList &arguments, QString *error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("xdotool"), arguments);
    // The client goes on answering its events meanwhile.
    if (!QTest::qWaitFor([&tool] { return tool.state() == QProcess::NotRunning; }, 20000)) {
        // Waiting after kill reaps the process so the QProcess is not destroyed while it still
        // runs.
        tool.kill();
        tool.waitForFinished(1000);
        *error = QStringLiteral("xdotool %1 did not end").arg(arguments.join(QLatin1Char(' ')));
        return false;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = QStringLiteral("xdotool %1 failed: %2 %3")
                     .arg(arguments.join(QLatin1Char(' ')), tool.errorString(), QString::fromUtf8(tool.readAll()));
        return false;
    }
    return true;
}

// Converts one 0–255 sRGB channel to linear light: a straight segment near black, the power curve
// above; 255 gives 1.0, 0 gives 0.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    // Relative luminance, 0 for black and 1 for white, with green weighted most.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Drawn faded on purpose (a setting that cannot be used now): exempt, as a
// disabled control is.
bool faded(QWidget *w)
{
    // Walks up the parents, so a fade set on any ancestor exempts its children too.
    for (; w; w = w->parentWidget()) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
            effect && effect->isEnabled() && effect->opacity() < 1.0)
            return true;
    }
    return false;
}

// Fewer pixels than this of one colour are edges of anti-aliased shapes, not text.
constexpr int kLeastPixels = 3;

} // namespace

bool available()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("DISPLAY");
}

QRect shownArea(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return {};
    // visibleRegion is in widget coordinates; only its top-left is mapped to global, the size
    // kept.
    const QRect local = widget->visibleRegion().boundingRect();
    if (local.isEmpty())
        return {};
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

bool click(QWidget *widget, QString *error, QPoint at)
{
    const QRect shown = shownArea(widget);
    if (shown.isEmpty()) {
        *error = QStringLiteral("%1 is not on the screen").arg(widget ? widget->metaObject()->className() : "null");
        return false;
    }
    // Only a negative x picks the centre; with the default (-1,-1) a 100x40 widget is clicked at
    // local (49,19).
    const QPoint point = widget->mapToGlobal(at.x() < 0 ? widget->rect().center() : at);
    if (!shown.contains(point)) {
        *error = QStringLiteral("%1: the point to click is not shown").arg(widget->metaObject()->className());
        return false;
    }
    // --sync makes xdotool wait until the pointer has arrived before it clicks.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")},
                   error);
}

bool type(const QString &text, QString *error)
{
    // "--" ends option parsing, so text starting with a dash is typed rather than read as an
    // option; keys go 15 ms apart.
    return xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), QStringLiteral("--"), text}, error);
}

bool key(const QString &name, QString *error) { return xdotool({QStringLiteral("key"), name}, error); }

QImage grab(const QRect &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Window 0 grabs from the whole screen; RGB32 lets drawnTexts read scanlines as QRgb values.
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance is divided by the darker, each plus 0.05, so argument order does not
    // matter; black and white give 1.05/0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<DrawnText> drawnTexts(QWidget *root, const QImage &screen, const QRect &screenArea,
                            const std::function<bool(QWidget *)> &exempt)
{
    QList<DrawnText> out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // root itself is checked too, in case it is a label or button.
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        // Only labels and buttons supply text; every other widget ends with an empty text and is
        // skipped below.
        text = text.trimmed();
        // Disabled controls are exempt from the contrast rule; a control of
        // another window (a sheet's own window) is read with that window.
        if (text.isEmpty() || !w->isVisible() || !w->isEnabled() || w->window() != root->window() || faded(w) ||
            (exempt && exempt(w)))
            continue;
        const QRect area = shownArea(w).intersected(screenArea);
        // Areas under 6 px on either side are too small to read and are skipped.
        if (area.width() < 6 || area.height() < 6)
            continue;
        QHash<QRgb, int> counts;
        // Shifts from global to image coordinates and clips to the image in case the grab is
        // smaller than screenArea.
        const QRect inImage = area.translated(-screenArea.topLeft()).intersected(screen.rect());
        if (inImage.isEmpty())
            continue;
        for (int y = inImage.top(); y <= inImage.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
            for (int x = inImage.left(); x <= inImage.right(); ++x)
                ++counts[line[x] | 0xff000000u];
        }
        // The background is the commonest colour; on a tie, whichever the hash yields first wins.
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        }
        DrawnText t;
        t.text = text;
        t.what = QString::fromLatin1(w->metaObject()->className()) +
                 (w->objectName().isEmpty() ? QString() : QLatin1Char('#') + w->objectName());
        t.area = area;
        t.background = QColor(background);
        // Starting at the background with ratio 1 means a one-colour area reports ratio 1 and a
        // foreground equal to its background.
        t.foreground = t.background;
        t.ratio = 1.0;
        // Among colours drawn at least kLeastPixels times, the one of highest contrast to the
        // background wins, not the commonest.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() < kLeastPixels)
                continue;
            const double r = contrast(QColor(it.key()), t.background);
            if (r > t.ratio) {
                t.ratio = r;
                t.foreground = QColor(it.key());
            }
        }
        out << t;
    }
    return out;
}

QString describe(const DrawnText &t)
{
    QString shown = t.text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Newlines become spaces and long texts are cut to 40 characters, so each description stays on
    // one line.
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("…");
    // Yields e.g. "OK" (QPushButton#ok) 21.00:1, text #000000 on #ffffff at 10,20 80x30.
    return QStringLiteral("\"%1\" (%2) %3:1, text %4 on %5 at %6,%7 %8x%9")
        .arg(shown, t.what)
        .arg(t.ratio, 0, 'f', 2)
        .arg(t.foreground.name(), t.background.name())
        .arg(t.area.x())
        .arg(t.area.y())
        .arg(t.area.width())
        .arg(t.area.height());
}

} // namespace X11Screen
