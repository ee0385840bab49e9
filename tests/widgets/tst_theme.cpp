/*
 * Checks that applying a theme mode sets the application's palette and font, which new widgets
 * then inherit. It checks that system mode follows the platform rather than the palette the
 * application set itself, and that a change of brightness is covered by a fading label. It also
 * checks that scroll bars take no width, and that installing a language catalogue changes Qt's own
 * translated texts and the default locale.
 */
#include <QtTest>

#include "platform/gui/theme/platform_fonts.h"
#include "platform/gui/translations/qt_translations.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>

// The theme reaches every standard widget through the application's palette,
// font and style rules; the language setting swaps only Qt's own texts.
class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << int(ThemeMode::light) << false;
        QTest::newRow("dark") << int(ThemeMode::dark) << true;
    }
    void modes()
    {
        QFETCH(int, mode);
        QFETCH(bool, dark);
        Theme::apply(ThemeMode(mode));
        QCOMPARE(Theme::isDark(), dark);
        QCOMPARE(Theme::mode(), ThemeMode(mode));
        const ColorScheme &cs = Theme::scheme();
        QCOMPARE(cs.dark, dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window), cs.background);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), cs.primary);
        QCOMPARE(QApplication::font().family(), PlatformFonts::uiFamily());
        QWidget w;
        // A freshly made widget with no palette of its own takes its text colour from the scheme's
        // onSurface.
        QCOMPARE(w.palette().color(QPalette::Text), cs.onSurface);
    }

    void systemFollowsThePlatform()
    {
        // The offscreen platform gives a light palette and no GTK_THEME.
        qunsetenv("GTK_THEME");
        // With GTK_THEME unset, applying system must land on whatever resolvesToDark reports for
        // system.
        Theme::apply(ThemeMode::system);
        QCOMPARE(Theme::isDark(), Theme::resolvesToDark(ThemeMode::system));
        // Our own palette does not feed back into the system answer.
        Theme::apply(ThemeMode::dark);
        // systemDark is read while the dark palette is applied and compared after switching to
        // light. Equal answers show that resolvesToDark ignores the palette the application set.
        const bool systemDark = Theme::resolvesToDark(ThemeMode::system);
        Theme::apply(ThemeMode::light);
        QCOMPARE(Theme::resolvesToDark(ThemeMode::system), systemDark);
    }

    void changeCrossFades()
    {
        Theme::apply(ThemeMode::light);
        QWidget window;
        window.resize(300, 200);
        window.show();
        // The second argument asks for a cross-fade. Going from light to dark, a label named
        // _themeFade covers exactly the window's rectangle.
        Theme::apply(ThemeMode::dark, true);
        QPointer<QLabel> cover = window.findChild<QLabel *>(QStringLiteral("_themeFade"));
        QVERIFY(cover);
        QCOMPARE(cover->geometry(), window.rect());
        // The QPointer turns null once the cover label is deleted, so this waits for the fade to
        // end and the label to be freed.
        QTRY_VERIFY(!cover);
        // Nothing to animate when the brightness stays the same.
        Theme::apply(ThemeMode::dark, true);
        // Checked at once, not polled: no cover is created at all.
        QVERIFY(!window.findChild<QLabel *>(QStringLiteral("_themeFade")));
    }

    void noScrollbarIsDrawn()
    {
        Theme::apply(ThemeMode::light);
        QScrollBar bar(Qt::Vertical);
        bar.ensurePolished();
        // A zero width hint after polishing means the theme's style rules leave vertical scroll
        // bars no width.
        QCOMPARE(bar.sizeHint().width(), 0);
    }

    void cjkFontIsInstalled()
    {
        if (QSysInfo::kernelType() != QLatin1String("linux"))
            QSKIP("checks the Linux package");
        // The UI family chosen by PlatformFonts must be among the installed font families.
        QVERIFY2(QFontDatabase::families().contains(PlatformFonts::uiFamily()), "fonts-noto-cjk missing");
    }

    void qtTextsFollowTheLanguage()
    {
        // Installing zh loads a catalogue whose file ends in qtbase_zh_CN.qm, translates Qt's own
        // Cancel text and makes Chinese the default locale.
        QVERIFY(QtTranslations::install(QStringLiteral("zh")));
        QVERIFY(QtTranslations::installedCatalogue().endsWith(QLatin1String("qtbase_zh_CN.qm")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        // Installing en leaves no catalogue installed, so the installed name is empty and Qt's
        // texts come back untranslated.
        QVERIFY(QtTranslations::install(QStringLiteral("en")));
        QVERIFY(QtTranslations::installedCatalogue().isEmpty());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QCOMPARE(QLocale().language(), QLocale::English);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
