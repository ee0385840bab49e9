// Draws the client's screens over stand-in data and saves each as a PNG in
// the folder given as the first argument; further arguments name the groups
// to draw (default: all). Run by scripts/screenshots under Xvfb.

#include "platform/gui/web_view/web_view.h"
#include "screenshot_set.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <map>

namespace {

std::map<QString, ScreenshotSet::Run> &sets()
{
    static std::map<QString, ScreenshotSet::Run> all;
    return all;
}

} // namespace

ScreenshotSet::ScreenshotSet(QString name, Run run) : m_name(std::move(name)), m_run(std::move(run))
{
    sets()[m_name] = m_run;
}

void ScreenshotSet::runAll(const QString &outDir, const QStringList &only)
{
    for (const auto &[name, run] : sets()) {
        if (only.isEmpty() || only.contains(name))
            run(outDir);
    }
}

void waitForScreen(const std::function<bool()> &ready, int timeoutMs)
{
    if (!QTest::qWaitFor(ready, timeoutMs))
        qWarning() << "screenshots: the screen did not get ready in" << timeoutMs << "ms";
}

void saveShot(QWidget &window, const QString &dir, const QString &name)
{
    QTest::qWait(700); // animations and fades settle
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (window.grab().save(path))
        qInfo().noquote() << "saved" << path;
    else
        qWarning().noquote() << "could not save" << path;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments().mid(1);
    const QString out = args.isEmpty() ? QStringLiteral("screenshots") : args.first();
    QDir().mkpath(out);
    Theme::apply(ThemeMode::light);
    ScreenshotSet::runAll(out, args.mid(1));
    return 0;
}
