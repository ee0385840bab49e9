#include <QtTest>

#include "pages/shared/store_widgets.h"
#include "widgets/action_button.h"
#include "widgets/theme.h"

// The app's button looks: the face a user sees is the look's colour whatever
// the screen names the button, and it follows a theme change by itself.
class TestActionButton : public QObject {
    Q_OBJECT

    // The colour drawn at the top middle of the button (inside the rounded
    // face, above the label).
    static QColor face(QWidget *b) { return b->grab().toImage().pixelColor(b->width() / 2, 4); }
    static bool near(const QColor &a, const QColor &b)
    {
        return qAbs(a.red() - b.red()) < 10 && qAbs(a.green() - b.green()) < 10 && qAbs(a.blue() - b.blue()) < 10;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Theme::apply(ThemeMode::light);
    }
    void cleanupTestCase() { Theme::apply(ThemeMode::light); }

    void faceKeepsItsLookWhateverItsName_data()
    {
        QTest::addColumn<int>("look");
        QTest::addColumn<QString>("name");
        QTest::newRow("filled, the store's buy button") << int(ButtonLook::filled) << "buyButton";
        QTest::newRow("filled, checkout's next") << int(ButtonLook::filled) << "nextButton";
        QTest::newRow("filled, checkout's done") << int(ButtonLook::filled) << "doneButton";
        QTest::newRow("tonal, checkout's verify") << int(ButtonLook::tonal) << "verifyButton";
    }
    void faceKeepsItsLookWhateverItsName()
    {
        QFETCH(int, look);
        QFETCH(QString, name);
        QWidget window;
        window.resize(300, 120);
        // As the screens make them: through the store's pieces, then renamed.
        BusyButton *b = ButtonLook(look) == ButtonLook::filled
                            ? StoreUi::filledButton(QStringLiteral("立即购买"), &window)
                            : StoreUi::tonalButton(QStringLiteral("验证"), &window);
        b->setObjectName(name);
        b->setGeometry(10, 10, 200, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor expected =
            ButtonLook(look) == ButtonLook::filled ? Theme::scheme().primary : Theme::scheme().secondaryContainer;
        QVERIFY2(near(face(b), expected), qPrintable(face(b).name() + QStringLiteral(" != ") + expected.name()));
        // Disabled, it fades instead of keeping its colour.
        b->setEnabled(false);
        QVERIFY(!near(face(b), expected));
    }

    void followsTheTheme()
    {
        QWidget window;
        window.resize(300, 120);
        auto *b = new ActionButton(ButtonLook::filled, QStringLiteral("完成"), &window);
        b->setGeometry(10, 10, 200, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(near(face(b), Theme::scheme().primary));
        Theme::apply(ThemeMode::dark);
        QVERIFY(Theme::isDark());
        QVERIFY(near(face(b), Theme::scheme().primary));
        QCOMPARE(b->faceColour(), Theme::scheme().primary);
        Theme::apply(ThemeMode::light);
        QVERIFY(near(face(b), Theme::scheme().primary));
    }
};

QTEST_MAIN(TestActionButton)
#include "tst_action_button.moc"
