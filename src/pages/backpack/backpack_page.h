#pragma once

#include "models/backpack.h"
#include "pages/shared/list_load.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class Container;
class QPushButton;
class QScrollArea;
class QToolButton;

// What the active plan's card shows of its item.
struct BackpackFigures {
    qint64 total = 0;     // the item's quota, else the plan's traffic
    qint64 used = 0;      // 0 when unknown
    qint64 remaining = 0; // total - used, clamped to 0..total
    double ratio = 0;     // used / total clamped to 0..1; 0 without a quota

    static BackpackFigures of(const BackpackItem &item);
};

// "套餐背包": the active plan and the stored ones that can replace it. The
// panel allows one switch a month and names when the next one is allowed;
// a switch asks first. Opened from the profile menu.
class BackpackPage : public QWidget {
    Q_OBJECT
public:
    explicit BackpackPage(Container *container = nullptr, QWidget *parent = nullptr);

    // The backpack's traffic text: "0 B", "0.5 KB", "1.5 MB", "1.50 GB".
    static QString _fmtBytes(qint64 bytes);

    QCoro::Task<void> _load();
    QCoro::Task<void> _activate(BackpackItem item);

    bool loading() const { return m_load.loading; }
    bool activating() const { return m_activating; }
    std::optional<QString> errorText() const;
    const std::optional<BackpackResult> &result() const { return m_load.value; }
    // The standby cards' "切换使用" buttons, in list order.
    QList<QPushButton *> switchButtons() const { return m_switchButtons; }
    QToolButton *refreshButton() const { return m_refresh; }
    QPushButton *retryButton() const { return m_retry; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void rebuild();

    Container *m_container;
    ListLoad<BackpackResult> m_load;
    bool m_activating = false;
    QScrollArea *m_scroll;
    QToolButton *m_refresh;
    QList<QPushButton *> m_switchButtons;
    QPushButton *m_retry = nullptr;
};
