#pragma once

#include "models/app_route.h"
#include "pages/rules/server_picker_sheet.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class Container;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class _SwitchRow;

// The options of one per-application route: a working copy of its enabled
// flag, route choice and domains, written back only by "保存" (with repeated
// domains left out); "删除" removes the route; closing any other way keeps
// the route as it was.
class _AppOptionsSheet : public QWidget {
public:
    // `pickServer` opens the server picker and resumes with its answer (none
    // when it was closed); tests give their own.
    using PickServer = std::function<QCoro::Task<std::optional<_ServerChoice>>(std::optional<qint64>, bool)>;

    _AppOptionsSheet(Container *container, AppRoute route, std::function<void(AppRoute)> onSave,
                     std::function<void(QString)> onDelete, QWidget *parent = nullptr);
    void setPickServer(PickServer pick) { m_pick = std::move(pick); }

    // The working copy.
    QString action() const { return m_action; }
    bool enabled() const { return m_enabled; }
    QStringList domains() const { return m_domains; }
    std::optional<qint64> serverId() const { return m_serverId; }
    std::optional<QString> serverName() const { return m_serverName; }
    bool expanded() const { return m_expanded; }

    QString headerCount() const;
    QString routeSubtitle() const;
    QString domainsTitle() const;
    bool followButtonShown() const;
    QString inputError() const;
    _SwitchRow *enableRow() const { return m_enable; }
    QWidget *routeRow() const { return m_routeRow; }
    QPushButton *followButton() const { return m_follow; }
    QWidget *domainsRow() const { return m_domainsRow; }
    QLineEdit *domainInput() const { return m_input; }
    QPushButton *addDomainButton() const { return m_addDomain; }
    QList<QPushButton *> removeDomainButtons() const { return m_removeButtons; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *saveButton() const { return m_save; }
    QToolButton *closeButton() const { return m_close; }

    void _addDomain();
    void _save();
    QCoro::Task<void> _selectServer();
    void toggleExpanded();

private:
    void refresh();
    void rebuildDomains();

    Container *m_container;
    AppRoute m_route;
    std::function<void(AppRoute)> m_onSave;
    std::function<void(QString)> m_onDelete;
    PickServer m_pick;
    QString m_action;
    bool m_enabled;
    QStringList m_domains;
    std::optional<qint64> m_serverId;
    std::optional<QString> m_serverName;
    bool m_expanded = false;

    _SwitchRow *m_enable;
    QWidget *m_routeRow;
    QLabel *m_routeIcon;
    QLabel *m_routeSubtitle;
    QPushButton *m_follow;
    QWidget *m_domainsRow;
    QLabel *m_domainsTitle;
    QLabel *m_chevron;
    QWidget *m_domainsBox;
    QWidget *m_domainLines;
    QLineEdit *m_input;
    QPushButton *m_addDomain;
    QLabel *m_inputError;
    QList<QPushButton *> m_removeButtons;
    QPushButton *m_delete;
    QPushButton *m_save;
    QToolButton *m_close;
};
