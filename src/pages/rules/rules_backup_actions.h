#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class Container;

// The backup links of the custom-rules block: export the custom rules and
// the per-application routes to a file, and merge such a file back in after
// the user confirmed what it holds. Neither reconnects; messages go to the
// tab's window. A file is checked as a whole first (RulesBackup), so a
// damaged one adds nothing.
class _RulesBackupActions {
public:
    _RulesBackupActions(QWidget *page, Container *container) : m_page(page), m_container(container) {}

    QCoro::Task<void> _exportRules();
    QCoro::Task<void> _importRules();

    // "备份包含：…" of the confirmation dialog.
    static QString confirmationText(int proxyRules, int routes, int directRules);

private:
    QPointer<QWidget> m_page;
    Container *m_container;
};
