#pragma once

#include <QString>

#include <functional>

class QWidget;

// One group of screenshots (a feature's screens). Each group lives in its
// own shots_*.cpp and registers itself with a static ScreenshotSet; main()
// runs them in name order, or only those named on the command line.
//
//   static ScreenshotSet shots(QStringLiteral("home"), [](const QString &out) { ... });
class ScreenshotSet {
public:
    using Run = std::function<void(const QString &outDir)>;
    ScreenshotSet(QString name, Run run);

    static void runAll(const QString &outDir, const QStringList &only);

private:
    QString m_name;
    Run m_run;
};

// Waits until `ready` holds, warning when it never did (the next shot
// would then show the screen before it got there).
void waitForScreen(const std::function<bool()> &ready, int timeoutMs = 10000);

// Lets animations and fades settle, then saves the window as <name>.png.
void saveShot(QWidget &window, const QString &outDir, const QString &name);
