#pragma once

// The store and account pages over the in-process stand-in panel: the real
// adapter, the demo account signed in, a window with a page stack, and the
// helpers that drive a payment page in its sheet (the page itself runs in
// the page helper, found beside the test executables).

#include "pages/shared/payment_websheet.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/gui/web_view/web_view.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "support/run_task.h"
#include "support/standin_panel_fixture.h"
#include "widgets/bottom_sheet.h"
#include "widgets/page_stack.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

struct StoreFixture {
    static constexpr int kWaitMs = 30000;

    StandinPanelFixture panel;
    std::shared_ptr<QuibAdapter> adapter;
    std::unique_ptr<Container> container;
    std::unique_ptr<QWidget> window;
    PageStack *stack = nullptr;
    StandinAccount seeded;

    bool start()
    {
        if (!panel.start(QStringLiteral("K7pQ2xVn9LmR4tWz")))
            return false;
        seeded = *account();
        return true;
    }

    // A fresh panel state, container and window, the demo account signed in
    // with `money` yuan.
    void reset(const QString &money = QStringLiteral("19.99"))
    {
        window.reset();
        container.reset();
        panel.reset();
        // A case that switched plans or spent money leaves the next one the
        // account as the stand-in seeded it.
        *account() = seeded;
        account()->money = money;
        adapter = std::make_shared<QuibAdapter>(panel.store, panel.service->panelBaseUrl(), panel.config);
        container = std::make_unique<Container>(QList<Override>{
            overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(adapter)),
            overrideWith(authStoreProvider, panel.store), overrideWith(sharedPreferencesProvider, panel.prefs),
            overrideWith(remoteConfigProvider, panel.config)});
        runTask(container->future(authNotifierProvider));
        runTask(
            container->notifier(authNotifierProvider)->login(StandinService::demoEmail, StandinService::demoPassword));
        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        stack = new PageStack(window.get());
        stack->resize(window->size());
        window->show();
    }

    StandinAccount *account() { return panel.service->account(StandinService::demoEmail); }
    // The stand-in's balance in fen.
    qint64 money() { return YuanAmount::fromText(account()->money).value_or(YuanAmount()).fen(); }
    QList<Order> orders() { return runTask(adapter->getOrders()); }

    QString snack() const
    {
        Snackbar *bar = Snackbar::of(window.get());
        return bar && bar->isShowing() ? bar->currentText() : QString();
    }
    SnackKind snackKind() const { return Snackbar::of(window.get())->currentKind(); }
    // Waits for the notification `text` (the queue shows them in turn).
    bool snackShows(const QString &text)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            if (snack() == text)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    template <typename T> static T *visible()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                return t;
        return nullptr;
    }
    template <typename T> static T *waitVisible()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            if (T *t = visible<T>())
                return t;
            QTest::qWait(20);
        }
        return nullptr;
    }
    static QDialog *waitDialog(const QString &objectName)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == objectName)
                    return d;
            QTest::qWait(20);
        }
        return nullptr;
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    // The payment sheet once its first page has loaded.
    static _WindowsPaymentSheet *waitPaymentPage()
    {
        _WindowsPaymentSheet *sheet = waitVisible<_WindowsPaymentSheet>();
        if (!sheet)
            return nullptr;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs && (sheet->loading() || !sheet->webView()) && !sheet->failed())
            QTest::qWait(20);
        return sheet->failed() || sheet->loading() ? nullptr : sheet;
    }
    // Presses the cashier's pay button in the page.
    static void pressPay(_WindowsPaymentSheet *sheet)
    {
        sheet->webView()->runJavaScript(QStringLiteral("document.getElementById('pay').click();"));
    }
};
