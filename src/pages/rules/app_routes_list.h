#pragma once

#include "models/app_route.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class _AppRouteRow;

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
//
// A view over the routes like the custom rule lists: row widgets exist only
// for the rows in sight and are rebound as the list scrolls, so neither
// building nor showing it grows with the number of routes (a restored backup
// may hold ten thousand). Up to kShownRows routes it is as tall as its rows;
// beyond that it scrolls within itself.
class _AppRoutesList : public QAbstractScrollArea {
public:
    static constexpr int kFadeMs = 200;
    static constexpr double kDisabledOpacity = 0.45;
    static constexpr int kRowHeight = 54;
    static constexpr int kRowPitch = kRowHeight + 1; // the hairline between rows
    static constexpr int kShownRows = 8;

    explicit _AppRoutesList(std::function<void(AppRoute)> onTap, QWidget *parent = nullptr);
    void setRoutes(const QList<AppRoute> &routes);
    QList<AppRoute> shownRoutes() const { return m_routes; }

    // The second line of a route's row.
    static QString secondLine(const AppRoute &route);

    // The row widgets in sight, top to bottom.
    QList<QWidget *> rows() const;
    QString emptyText() const;
    // Scrolls the least that brings the row into sight.
    void scrollToRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateExtent();
    void placeRows();

    std::function<void(AppRoute)> m_onTap;
    QList<AppRoute> m_routes;
    QLabel *m_empty;
    QList<_AppRouteRow *> m_pool;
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
