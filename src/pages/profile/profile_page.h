#pragma once

#include "pages/profile/profile_figures.h"
#include "providers/auth_notifier.h"
#include "widgets/build_when_shown.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class BusyButton;
class Container;
class QLabel;
class QScrollArea;
class QStackedLayout;
class _MenuSection;
class _ProfileBody;

// The fourth tab ("我的"): the signed-in account with its figures, the menu
// of account pages, support and settings, and the sign-out. Everything shown
// comes from the login state and the plan, server and ticket entries.
class ProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePage(QWidget *parent = nullptr, Container *container = nullptr);

    // The body while a user is shown, else null.
    _ProfileBody *body() const { return m_body; }
    // The centred text of the login state's error, else empty.
    QString errorText() const;
    bool showsSpinner() const;

private:
    void rebuild(const AsyncValue<AuthState> &auth);

    Container *m_container;
    QStackedLayout *m_stack;
    QWidget *m_spinner;
    QLabel *m_error;
    QWidget *m_empty;
    QPointer<_ProfileBody> m_body;
};

// The scrolling list of the profile: the user card, the four figures, the
// menu and the sign-out button. It holds one flag of its own, refreshing.
class _ProfileBody : public QWidget {
    Q_OBJECT
public:
    _ProfileBody(Container *container, UserInfo user, std::optional<SubscribeInfo> info, QWidget *parent = nullptr);

    void setAccount(UserInfo user, std::optional<SubscribeInfo> info);
    // The card's refresh button and pull-to-refresh.
    QCoro::Task<void> _doRefresh();

    bool refreshing() const { return m_refreshing; }
    const ProfileFigures &figures() const { return built()->m_figures; }
    QList<_MenuSection *> sections() const { return built()->m_sections; }
    QScrollArea *scrollArea() const { return m_scroll; }
    BusyButton *logoutButton() const { return built()->m_logout; }
    // The texts of a named part ("userCard", "statsRow"), in reading order.
    QStringList textsOf(const QString &part) const;
    QWidget *part(const QString &name) const;

private:
    // The list is built when shown (or asked for): a hidden tab would build
    // it for every change of the plans, servers and figures, and hold it from
    // the start for nothing.
    void rebuild() { m_lazy->request(); }
    void build();
    const _ProfileBody *built() const
    {
        m_lazy->ensure();
        return this;
    }

    Container *m_container;
    BuildWhenShown *m_lazy;
    UserInfo m_user;
    std::optional<SubscribeInfo> m_info;
    ProfileFigures m_figures;
    bool m_refreshing = false;
    QScrollArea *m_scroll;
    QList<_MenuSection *> m_sections;
    BusyButton *m_logout = nullptr;
};
