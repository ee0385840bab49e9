#pragma once

#include "models/app_route.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

// One preset of the sheet: its letter tile, its label (two lines at most)
// and a small add mark. A tap adds it.
class _PresetCell : public QWidget {
public:
    _PresetCell(const AppPreset &preset, std::function<void(AppPreset)> onTap, QWidget *parent = nullptr);
    const AppPreset &preset() const { return m_preset; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppPreset m_preset;
    std::function<void(AppPreset)> m_onTap;
};

// "添加应用分流": the presets not yet added, three per row, or a line saying
// every preset is there. Tapping one adds it and closes the sheet; "自建"
// closes the sheet and opens the custom application dialog.
class _AddAppSheet : public QWidget {
public:
    _AddAppSheet(QList<AppPreset> offered, std::function<void(AppPreset)> onAdd, std::function<void()> onCustom,
                 QWidget *parent = nullptr);

    QList<_PresetCell *> cells() const { return m_cells; }
    QString emptyText() const;
    QPushButton *customButton() const { return m_custom; }
    QToolButton *closeButton() const { return m_close; }

private:
    QList<_PresetCell *> m_cells;
    QPushButton *m_custom;
    QToolButton *m_close;
    bool m_empty;
};
