#pragma once

#include "auth/auth_store.h"
#include "platform/preferences/preferences_store.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "support/fake_panel_adapter.h"
#include "support/fake_secret_store.h"
#include "widgets/page_stack.h"
#include "widgets/snackbar.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <memory>

// A window with a page stack over a container whose panel adapter is a fake
// and whose login storage lives in memory and a temporary INI file.
struct PageFixture {
    QTemporaryDir dir;
    std::shared_ptr<FakePanelAdapter> adapter = std::make_shared<FakePanelAdapter>();
    std::shared_ptr<PreferencesStore> prefs;
    std::shared_ptr<AuthStore> store;
    std::unique_ptr<Container> container;
    QWidget window;
    PageStack *stack = nullptr;

    explicit PageFixture(QList<Override> extra = {})
    {
        prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        store = std::make_shared<AuthStore>(std::make_shared<FakeSecretStore>(), prefs, AuthStore::Clock{},
                                            dir.filePath(QStringLiteral("servers.bin")));
        QList<Override> overrides = {overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(adapter)),
                                     overrideWith(authStoreProvider, store),
                                     overrideWith(sharedPreferencesProvider, prefs)};
        overrides += extra;
        container = std::make_unique<Container>(overrides);
        window.resize(960, 680);
        stack = new PageStack(&window);
        stack->resize(window.size());
        window.show();
    }

    QString snack() const
    {
        Snackbar *bar = Snackbar::of(const_cast<QWidget *>(&window));
        return bar && bar->isShowing() ? bar->currentText() : QString();
    }
    SnackKind snackKind() const { return Snackbar::of(const_cast<QWidget *>(&window))->currentKind(); }
    int snackMs() const { return Snackbar::of(const_cast<QWidget *>(&window))->currentDurationMs(); }
};

// A scripted step that waits `ms` before it ends (so a test sees the busy state).
inline QCoro::Task<void> pause(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }
