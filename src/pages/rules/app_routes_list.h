#pragma once

#include "models/app_route.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;

// A square tile with a route's or preset's letter in bold white.
class _LetterTile : public QWidget {
public:
    _LetterTile(const QString &letter, const QColor &colour, int size, QWidget *parent = nullptr);
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_letter;
    QColor m_colour;
};

// The applications tab's list: one row per route (letter tile, name, the
// chosen server or the action, chevron); a disabled route at 45 % opacity,
// faded over 200 ms when it changes. A tap opens the route's options.
class _AppRoutesList : public QWidget {
public:
    static constexpr int kFadeMs = 200;
    static constexpr double kDisabledOpacity = 0.45;

    explicit _AppRoutesList(std::function<void(AppRoute)> onTap, QWidget *parent = nullptr);
    void setRoutes(const QList<AppRoute> &routes);

    // The second line of a route's row.
    static QString secondLine(const AppRoute &route);

    QList<QWidget *> rows() const { return m_rows; }
    QString emptyText() const;

private:
    std::function<void(AppRoute)> m_onTap;
    QList<QWidget *> m_rows;
    QHash<QString, bool> m_enabledBefore; // by route id, for the fade
    bool m_empty = true;
};

// The applications tab's input row: "添加应用" (the preset sheet) and the
// "自建" pill (the custom application dialog).
class _AppAddRow : public QWidget {
public:
    _AppAddRow(std::function<void()> onAdd, std::function<void()> onCustom, QWidget *parent = nullptr);
    QPushButton *addButton() const { return m_add; }
    QPushButton *customButton() const { return m_custom; }

private:
    QPushButton *m_add;
    QPushButton *m_custom;
};
