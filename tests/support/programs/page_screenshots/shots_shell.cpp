// The signed-in shell at the window's size, light and dark: the home tab
// with the floating navigation bar and its painted shadow, the rules tab
// scrolled to its end (nothing under the bar), and the sign-out
// confirmation in the window over the dimmed profile tab.

#include "pages/profile/profile_page.h"
#include "pages/rules/rules_page.h"
#include "pages/shell_fixture.h"
#include "screenshot_set.h"
#include "widgets/busy_button.h"
#include "widgets/overlay_dialog.h"
#include "widgets/theme.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

static ScreenshotSet shellShots(QStringLiteral("shell"), [](const QString &out) {
    for (bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("_dark") : QString();
        Theme::apply(dark ? ThemeMode::dark : ThemeMode::light);
        ShellFixture f;
        f.setUp();
        f.panel->servers = {ScriptedPanelAdapter::server(1, QStringLiteral("香港 01 | IPLC")),
                            ScriptedPanelAdapter::server(2, QStringLiteral("日本 东京 02"))};
        f.signIn();
        MainShell *shell = f.makeShell();
        f.window->setWindowTitle(QStringLiteral("Velmora"));
        f.window->show();
        QTest::qWait(500);
        saveShot(*f.window, out, QStringLiteral("shell_home") + suffix);

        shell->selectTab(1);
        if (auto *scroll = shell->tab(1)->findChild<QScrollArea *>()) {
            QTest::qWait(300);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
        saveShot(*f.window, out, QStringLiteral("shell_rules_end") + suffix);

        shell->selectTab(3);
        QTest::qWait(300);
        if (auto *profile = qobject_cast<ProfilePage *>(shell->tab(3)); profile && profile->body()) {
            QTest::mouseClick(profile->body()->logoutButton(), Qt::LeftButton);
            waitForScreen([&] { return f.window->findChild<OverlayDialog *>() != nullptr; }, 5000);
            saveShot(*f.window, out, QStringLiteral("sign_out_confirm") + suffix);
            if (OverlayDialog *d = f.window->findChild<OverlayDialog *>())
                d->close();
            QTest::qWait(100);
        }
        f.tearDown();
    }
    Theme::apply(ThemeMode::light);
});
