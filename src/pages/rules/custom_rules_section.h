#pragma once

#include "models/app_route.h"
#include "pages/rules/rules_list.h"
#include "pages/rules/section_block.h"

#include <QList>
#include <QVariantAnimation>

#include <functional>

class Container;
class QLineEdit;
class QPushButton;
class _AppAddRow;
class _AppRoutesList;

// What the custom-rules block asks of the tab.
struct _CustomRulesCallbacks {
    std::function<void()> showAddAppSheet;
    std::function<void()> showAddCustomAppDialog;
    std::function<void(AppRoute)> showAppOptions;
    std::function<void()> exportRules;
    std::function<void()> importRules;
    std::function<void()> reconnectIfConnected;
};

// The three tabs over the lists: icon, label and, above 0, the count. The
// selected one is in the primary colour with a bold label and an underline
// that slides over in 180 ms.
class _RulesTabBar : public QWidget {
public:
    struct Tab {
        int count = 0;
        LineIconKind icon = LineIconKind::shield;
        QString label;
    };
    static constexpr int kSlideMs = 180;

    explicit _RulesTabBar(std::function<void(int)> onTap, QWidget *parent = nullptr);
    void setTabs(const QList<Tab> &tabs);
    void setSelected(int index);
    int selected() const { return m_selected; }
    // "代理 2", "应用", "直连 1": what each tab reads.
    QStringList texts() const;
    QRect tabRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(int)> m_onTap;
    QList<Tab> m_tabs;
    int m_selected = 0;
    QVariantAnimation m_slide;
    double m_underline = 0; // the underline's position in tabs
};

// The field and "添加" button of a rule list. Blanks around the text are
// trimmed; text that is no domain, address or address range is refused with
// a short message and stays in the field.
class _RuleInput : public QWidget {
public:
    explicit _RuleInput(std::function<void(QString)> onAdd, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QPushButton *addButton() const { return m_add; }
    QString errorText() const;
    void _submit();

private:
    std::function<void(QString)> m_onAdd;
    QLineEdit *m_field;
    QPushButton *m_add;
    QLabel *m_error;
};

// "自定义分流": the custom proxy rules, the per-application routes and the
// custom direct rules under a three-tab bar, and the backup links.
class _CustomRulesSection : public _SectionBlock {
public:
    _CustomRulesSection(Container *container, _CustomRulesCallbacks callbacks, QWidget *parent = nullptr);

    _RulesTabBar *tabBar() const { return m_tabs; }
    int selectedTab() const { return m_selected; }
    void selectTab(int index);
    _RulesList *proxyList() const { return m_proxyList; }
    _RulesList *directList() const { return m_directList; }
    _AppRoutesList *appsList() const { return m_appsList; }
    _AppAddRow *appAddRow() const { return m_appAddRow; }
    _RuleInput *proxyInput() const { return m_proxyInput; }
    _RuleInput *directInput() const { return m_directInput; }
    QPushButton *backupLink() const { return m_backup; }
    QPushButton *importLink() const { return m_import; }

private:
    void refreshTabs();

    Container *m_container;
    _CustomRulesCallbacks m_callbacks;
    int m_selected = 0;
    _RulesTabBar *m_tabs;
    _RulesList *m_proxyList;
    _RulesList *m_directList;
    _AppRoutesList *m_appsList;
    _AppAddRow *m_appAddRow;
    _RuleInput *m_proxyInput;
    _RuleInput *m_directInput;
    QPushButton *m_backup;
    QPushButton *m_import;
};
