#pragma once

#include "pages/home/home_fixture.h"
#include "pages/rules/rules_page.h"
#include "widgets/overlay_dialog.h"
#include "widgets/toggle_switch.h"

#include <QApplication>

// The rules tab in a window over the entries of a HomeSetup (scripted tunnel,
// fixed lists), with a fixed local address.
struct RulesTab {
    HomeSetup setup;
    PageFixture f;
    RulesPage *page;

    static HomeSetup withAddress(HomeSetup s, std::optional<QString> address)
    {
        s.extra << overrideWith(localIpProvider,
                                [address](Ref) -> QCoro::Task<std::optional<QString>> { co_return address; });
        return s;
    }

    explicit RulesTab(HomeSetup s = {}, std::optional<QString> address = QStringLiteral("192.168.1.23"))
        : setup(withAddress(std::move(s), address)), f(setup.overrides())
    {
        page = new RulesPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("rules"), page);
    }

    Container &c() { return *f.container; }
    ClockTunnel &tunnel() { return *setup.tunnel; }

    void connectTo(const Server &s) { setup.tunnel->setState(TunnelStatus::connected, s); }

    // The dialog drawn over the window, or null.
    OverlayDialog *dialog() const
    {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *d = qobject_cast<OverlayDialog *>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    }
};

// Taps a switch as a user would.
inline void tap(ToggleSwitch *s) { QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center()); }
