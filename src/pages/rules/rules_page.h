#pragma once

#include "models/app_route.h"
#include "widgets/build_when_shown.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

class Container;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RuleSetUpdateCard;
class RulesReconnect;
class _CustomRulesSection;
class _DefaultRulesSection;
class _FragmentSection;
class _LanProxySection;
class _MacLogPanel;
class _PacModeSection;
class _RulesBackupActions;
class _TunModeSection;

// The second tab of the main shell ("规则"): one scrolling column of blocks
// through which the user shapes routing. It keeps no data of its own: every
// block reads and writes the setting entries. Adding or removing a custom
// rule and the PAC switch reconnect a running tunnel at once
// (_reconnectIfConnected); every other edit takes effect at the next connect,
// which the banner says while connected. Built once by the shell and kept
// alive, so the custom-rules block keeps its tab and typed text; a switch of
// the theme builds the blocks again in the new colours, keeping those.
class RulesPage : public QWidget {
    Q_OBJECT
public:
    RulesPage(QWidget *parent, Container *container);
    ~RulesPage() override;

    // The help dialog's text, line by line.
    static QString helpText();

    void _showHelp();
    // Reconnects to the connected server with every current setting when the
    // tunnel is connected; nothing otherwise. Reports nothing.
    QCoro::Task<void> _reconnectIfConnected();
    void _showAddAppSheet();
    void _showAddCustomAppDialog();
    void _showAppOptions(AppRoute route);

    QToolButton *helpButton() const { return m_help; }
    bool bannerShown() const;
    QWidget *banner() const { return built()->m_banner; }
    // The entries of the column, top to bottom (the banner first).
    QList<QWidget *> entries() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    _TunModeSection *tunSection() const { return built()->m_tun; }
    _FragmentSection *fragmentSection() const { return built()->m_fragment; }
    _CustomRulesSection *customRules() const { return built()->m_custom; }
    _PacModeSection *pacSection() const { return built()->m_pac; }
    _DefaultRulesSection *defaultRules() const { return built()->m_defaults; }
    _MacLogPanel *logPanel() const { return built()->m_log; }
    RuleSetUpdateCard *ruleSetCard() const { return built()->m_ruleSets; }
    _LanProxySection *lanSection() const { return built()->m_lan; }
    _RulesBackupActions &backup() const { return *m_backup; }

    // Whether the blocks exist yet: they are built when the tab is first
    // shown (or first asked for), not while it waits hidden in the shell.
    bool isBuilt() const { return m_column != nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const RulesPage *built() const
    {
        m_lazy->ensure();
        return this;
    }
    void build();
    void followTheme();
    void applyMargins();

    Container *m_container;
    std::shared_ptr<RulesReconnect> m_reconnect;
    std::unique_ptr<_RulesBackupActions> m_backup;
    QLabel *m_title;
    QToolButton *m_help;
    QScrollArea *m_scroll;
    BuildWhenShown *m_lazy;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_banner = nullptr;
    _TunModeSection *m_tun = nullptr;
    _FragmentSection *m_fragment = nullptr;
    _CustomRulesSection *m_custom = nullptr;
    _PacModeSection *m_pac = nullptr;
    _DefaultRulesSection *m_defaults = nullptr;
    _MacLogPanel *m_log = nullptr;
    RuleSetUpdateCard *m_ruleSets = nullptr;
    _LanProxySection *m_lan = nullptr;
    bool m_builtDark = false; // the theme the blocks were built in
};
