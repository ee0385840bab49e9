// The router: splash while the stored login is checked, sign-in without a
// login, the main shell with one; screens change by the login state alone.

#include "shell_fixture.h"

#include "pages/login/login_page.h"
#include "pages/router.h"
#include "state/state_test_gate.h"
#include "support/drain_events.h"
#include "widgets/bottom_sheet.h"
#include "widgets/overlay_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

namespace {

// Holds the first check of the stored login on a gate.
class _HeldAuthNotifier : public AuthNotifier {
public:
    explicit _HeldAuthNotifier(Gate *gate) : m_gate(gate) {}
    QCoro::Task<AuthState> build() override
    {
        if (m_gate) {
            const QString outcome = co_await GateAwaitable{m_gate};
            Q_UNUSED(outcome);
        }
        m_gate = nullptr;
        co_return co_await AuthNotifier::build();
    }

private:
    Gate *m_gate;
};

} // namespace

class TestRouter : public QObject {
    Q_OBJECT
    ShellFixture f;
    Gate m_gate;

    OrvexRouterDelegate *makeRouter()
    {
        auto *router = new OrvexRouterDelegate(*f.c, *f.app, f.window);
        router->shellClock = f.clock();
        f.window->layout()->addWidget(router);
        return router;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_gate = Gate{};
        f.extraOverrides = {overrideWith(authNotifierProvider, std::make_shared<_HeldAuthNotifier>(&m_gate))};
        f.setUp();
    }
    void cleanup()
    {
        // A check the test left held ends here, while its notifier lives,
        // so no suspended computation outlives the test.
        if (m_gate.waiter)
            m_gate.failWith(QStringLiteral("the test ended"));
        f.tearDown();
    }

    void keys_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("key");
        QTest::newRow("loading, no value") << 0 << "splash";
        QTest::newRow("signed in") << 1 << "main";
        QTest::newRow("signed out") << 2 << "login";
        QTest::newRow("failed first load") << 3 << "login";
        QTest::newRow("reloading a signed-in value") << 4 << "main";
        QTest::newRow("failed reload keeps the signed-in value") << 5 << "main";
    }
    void keys()
    {
        QFETCH(int, state);
        QFETCH(QString, key);
        AuthState in;
        in.loggedIn = true;
        const auto err = std::make_exception_ptr(std::runtime_error("x"));
        const AsyncValue<AuthState> values[] = {AsyncValue<AuthState>::loading(),
                                                AsyncValue<AuthState>::data(in),
                                                AsyncValue<AuthState>::data(AuthState{}),
                                                AsyncValue<AuthState>::error(err),
                                                AsyncValue<AuthState>::data(in).asLoading(),
                                                AsyncValue<AuthState>::data(in).withError(err)};
        QCOMPARE(OrvexRouterDelegate::keyFor(values[state]), key);
    }

    void splashThenSignInThenMain()
    {
        auto *router = makeRouter();
        QCOMPARE(router->currentKey(), QStringLiteral("splash"));
        QVERIFY(qobject_cast<_SplashScreen *>(router->currentScreen()));

        m_gate.open(QString()); // no stored login
        QTRY_COMPARE(router->currentKey(), QStringLiteral("login"));
        QVERIFY(qobject_cast<LoginPage *>(router->currentScreen()));

        // Signing in: the router moves on by itself.
        runTask(f.c->notifier(authNotifierProvider)->login(QStringLiteral("u@example.com"), QStringLiteral("pw")));
        QTRY_COMPARE(router->currentKey(), QStringLiteral("main"));
        MainShell *shell = router->mainShell();
        QVERIFY(shell);
        shell->selectTab(3);

        // A background refresh that keeps the user signed in keeps the shell and its tab.
        QVERIFY(runTask(f.c->notifier(authNotifierProvider)->refresh()));
        drainEvents();
        QCOMPARE(router->mainShell(), shell);
        QCOMPARE(shell->selectedIndex(), 3);
        QCOMPARE(runTask(router->popRoute()), false);

        // Signing out: back to the sign-in screen; the shell stops listening
        // and the window closes normally again.
        runTask(f.c->notifier(authNotifierProvider)->logout());
        QTRY_COMPARE(router->currentKey(), QStringLiteral("login"));
        QVERIFY(!shell->mounted());
        QVERIFY(!f.wm->isPreventClose());

        // A new sign-in makes a new shell on the home tab.
        runTask(f.c->notifier(authNotifierProvider)->login(QStringLiteral("u@example.com"), QStringLiteral("pw")));
        QTRY_COMPARE(router->currentKey(), QStringLiteral("main"));
        QCOMPARE(router->mainShell()->selectedIndex(), 0);
    }

    // What the signed-in screens opened (a dialog, a sheet, a dialog from
    // that sheet) must not stay over the sign-in screen acting for a session
    // that ended; what the window itself opened stays.
    void signingOutClosesTheShellsLayers()
    {
        auto *router = makeRouter();
        m_gate.open(QString());
        runTask(f.c->notifier(authNotifierProvider)->login(QStringLiteral("u@example.com"), QStringLiteral("pw")));
        QTRY_COMPARE(router->currentKey(), QStringLiteral("main"));
        MainShell *shell = router->mainShell();

        QPointer<OverlayDialog> fromShell = OverlayDialog::open(shell->tab(1), new QLabel(QStringLiteral("a")));
        QPointer<BottomSheet> sheet = BottomSheet::open(shell, new QLabel(QStringLiteral("b")));
        QPointer<OverlayDialog> fromSheet =
            OverlayDialog::open(sheet->findChild<QLabel *>(), new QLabel(QStringLiteral("c")));
        QPointer<OverlayDialog> fromWindow = OverlayDialog::open(f.window, new QLabel(QStringLiteral("d")));
        bool answered = false;
        QCoro::connect(fromSheet->result(), this, [&answered](const QVariant &v) { answered = !v.isValid(); });

        runTask(f.c->notifier(authNotifierProvider)->logout());
        QTRY_COMPARE(router->currentKey(), QStringLiteral("login"));
        QTRY_VERIFY(!fromShell && !sheet && !fromSheet);
        QVERIFY(answered);
        QVERIFY(fromWindow && !fromWindow->isClosing());
        fromWindow->close();
    }
};

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
