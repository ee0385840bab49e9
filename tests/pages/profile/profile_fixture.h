/*
 * Sample data and a harness for the profile tab's tests. demoUser and namedPlan build fixed
 * records. ProfileFixture::start saves the login state and extra overrides into setup, builds a
 * PageFixture from them, and mounts a ProfilePage as the stack's root. body, tile and dialog then
 * read that live page and window, so start must run first. signedIn builds a logged-in AuthState
 * to pass to start.
 */
#pragma once

#include "pages/home/home_fixture.h"
#include "pages/profile/profile_menu.h"
#include "pages/profile/profile_page.h"
#include "support/gui_url_catcher.h"
#include "support/run_task.h"

#include <QDialog>
#include <QLabel>

inline UserInfo demoUser()
{
    UserInfo u;
    u.id = 42;
    u.email = QStringLiteral("alice@example.com");
    u.planId = 5;
    u.balance = 1234;
    // Quota of 100 GiB (100 shifted left by 30).
    u.transferEnable = qint64(100) << 30;
    u.uuid = QStringLiteral("0f8b7a52-1c4e-4d1a-9b3c-2f6e8d9a0b1c");
    return u;
}

inline Plan namedPlan(qint64 id, const QString &name)
{
    Plan p;
    p.id = id;
    p.name = name;
    return p;
}

// The profile tab in a window over a fake panel, with a fixed login state.
struct ProfileFixture {
    HomeSetup setup;
    std::unique_ptr<PageFixture> f;
    ProfilePage *page = nullptr;

    void start(AuthState auth, QList<Override> extra = {})
    {
        setup.auth = auth;
        setup.extra = extra;
        // setup.overrides() reads auth and extra, so the two assignments above must come first.
        f = std::make_unique<PageFixture>(setup.overrides());
        page = new ProfilePage(nullptr, f->container.get());
        f->stack->setRoot(QStringLiteral("profile"), page);
    }

    static AuthState signedIn(UserInfo user, std::optional<SubscribeInfo> info = std::nullopt)
    {
        AuthState s;
        s.loggedIn = true;
        s.user = std::move(user);
        s.subscribeInfo = std::move(info);
        return s;
    }

    // Valid only after start, since page stays null until then.
    _ProfileBody *body() const { return page->body(); }

    // Sections and their tiles are searched in order, so the first match by title wins. Returns
    // null when no tile has that title.
    _MenuTile *tile(const QString &title) const
    {
        for (_MenuSection *s : body()->sections()) {
            for (_MenuTile *t : s->tiles()) {
                if (t->spec().title == title)
                    return t;
            }
        }
        return nullptr;
    }

    template <typename T = QDialog> T *dialog(const QString &name) const
    {
        // Several dialogs can share an object name. Hidden ones are skipped, the first visible one
        // is returned, and null is returned if none is shown.
        for (T *d : f->window.findChildren<T *>(name)) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    }
};
