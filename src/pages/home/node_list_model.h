#pragma once

#include "models/server.h"

#include <QAbstractListModel>
#include <QHash>

#include <optional>

// The node sheet's rows: the servers in the list's order with what the
// sheet's two tests found for each. A result changes its own row only, so a
// run over hundreds of nodes repaints one row per answer.
class NodeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // The flag of the sheet's table and the two-letter region code.
        FlagRole = Qt::UserRole + 1,
        RegionRole,
        // `Server.type` in upper case, and "倍率 " + rate + "x".
        ProtocolRole,
        RateRole,
        SelectedRole,
        // Empty without a latency entry; else "超时" or "<n>ms".
        LatencyTextRole,
        LatencyColorRole,
        // Invalid without a connectivity entry; else reachable (bool).
        ConnectivityRole,
    };

    explicit NodeListModel(QObject *parent = nullptr);

    // A new list (or the same one again) resets the rows; the results stay
    // with their server ids.
    void setServers(const QList<Server> &servers);
    void setSelectedId(std::optional<qint64> id);

    const QHash<qint64, std::optional<int>> &latencies() const { return m_latencies; }
    const QHash<qint64, bool> &connectivity() const { return m_connectivity; }
    void setLatency(qint64 serverId, std::optional<int> ms);
    void setConnectivity(qint64 serverId, bool reachable);
    // Each clears its map and repaints the list.
    void clearLatencies();
    void clearConnectivity();

    const Server &serverAt(int row) const { return m_rows.at(row).server; }
    // The row of `serverId`, or -1.
    int rowOf(qint64 serverId) const { return m_rowById.value(serverId, -1); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // What a row shows that does not change during a test, worked out once.
    struct Row {
        Server server;
        QString name; // cleaned for display
        QString flag;
        QString region;
        QString protocol;
        QString rate;
    };
    void rowChanged(qint64 serverId);
    void allRowsChanged();
    QString accessibleText(const Row &row) const;

    QList<Row> m_rows;
    QHash<qint64, int> m_rowById;
    std::optional<qint64> m_selectedId;
    QHash<qint64, std::optional<int>> m_latencies;
    QHash<qint64, bool> m_connectivity;
};
