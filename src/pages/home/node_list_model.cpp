/*
 * Holds the node sheet's rows and the test results keyed by server id, and serves them to the view
 * through roles. setServers works out each row's display texts once. Latency, connectivity and
 * selection live in separate maps, and data joins them to a row by the row's server id, so results
 * survive a list reset. Each setter emits dataChanged only for the row it affects, found through
 * the id-to-row map. Ids not in the list are still stored but repaint nothing.
 */
#include "pages/home/node_list_model.h"

#include "pages/home/node_labels.h"
#include "platform/format/display_name.h"

#include <QColor>
#include <QStringList>

#include <algorithm>

NodeListModel::NodeListModel(QObject *parent) : QAbstractListModel(parent) {}

void NodeListModel::setServers(const QList<Server> &servers)
{
    QList<Row> rows;
    rows.reserve(servers.size());
    for (const Server &s : servers) {
        // Name, region and rate pass through DisplayName::clean. The flag is taken from the raw
        // name, and the protocol is only upper-cased.
        rows.append(Row{s, DisplayName::clean(s.name), NodeLabels::sheetFlag(s.name),
                        DisplayName::clean(NodeLabels::regionCode(s.name)), s.type.toUpper(),
                        DisplayName::clean(NodeLabels::rateText(s.rate))});
    }
    // The same servers again (a refetch, a reload in progress) keep their rows
    // and the list its scroll position.
    const bool sameRows = rows.size() == m_rows.size() &&
                          std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                     [](const Row &a, const Row &b) { return a.server.id == b.server.id; });
    // The same ids in the same order keep m_rowById valid, so the map is not rebuilt and a
    // dataChanged over all rows replaces a model reset.
    if (sameRows) {
        m_rows = std::move(rows);
        allRowsChanged();
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_rowById.clear();
    // With duplicate ids the later index overwrites the earlier one, so rowOf returns the last row
    // holding that id.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowById.insert(m_rows.at(i).server.id, i);
    endResetModel();
}

void NodeListModel::setSelectedId(std::optional<qint64> id)
{
    // Both the old and the new row repaint, because one loses the mark and the other gains it. An
    // id that is not in the list repaints nothing.
    if (id == m_selectedId)
        return;
    const std::optional<qint64> old = std::exchange(m_selectedId, id);
    if (old)
        rowChanged(*old);
    if (id)
        rowChanged(*id);
}

void NodeListModel::setLatency(qint64 serverId, std::optional<int> ms)
{
    // A nullopt value is stored as a failed result, unlike a missing key, which means the server
    // is untested.
    m_latencies.insert(serverId, ms);
    rowChanged(serverId);
}

void NodeListModel::setConnectivity(qint64 serverId, bool reachable)
{
    m_connectivity.insert(serverId, reachable);
    rowChanged(serverId);
}

void NodeListModel::clearLatencies()
{
    // Skips the repaint when nothing was stored.
    if (m_latencies.isEmpty())
        return;
    m_latencies.clear();
    allRowsChanged();
}

void NodeListModel::clearConnectivity()
{
    if (m_connectivity.isEmpty())
        return;
    m_connectivity.clear();
    allRowsChanged();
}

void NodeListModel::allRowsChanged()
{
    // index(-1) on an empty list would be invalid, hence the guard.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

void NodeListModel::rowChanged(qint64 serverId)
{
    const int row = rowOf(serverId);
    // A result for a server not in the current list stays in the map but repaints nothing.
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

int NodeListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    const qint64 id = row.server.id;
    switch (role) {
    case Qt::DisplayRole: return row.name;
    case Qt::AccessibleTextRole: return accessibleText(row);
    case FlagRole: return row.flag;
    case RegionRole: return row.region;
    case ProtocolRole: return row.protocol;
    case RateRole: return row.rate;
    case SelectedRole: return m_selectedId && *m_selectedId == id;
    // contains separates an untested server, which gets empty text, from a failed test stored as
    // nullopt, which gets "超时".
    case LatencyTextRole: return m_latencies.contains(id) ? NodeLabels::latencyText(m_latencies.value(id)) : QString();
    case LatencyColorRole:
        return m_latencies.contains(id) ? QVariant(NodeLabels::latencyColor(m_latencies.value(id))) : QVariant();
    case ConnectivityRole: return m_connectivity.contains(id) ? QVariant(m_connectivity.value(id)) : QVariant();
    default: return {};
    }
}

// What a screen reader says for a row: the texts the row shows, in the order
// it shows them.
QString NodeListModel::accessibleText(const Row &row) const
{
    const qint64 id = row.server.id;
    QStringList parts{row.name, row.protocol, row.rate};
    if (m_connectivity.contains(id))
        parts << (m_connectivity.value(id) ? QStringLiteral("✓") : QStringLiteral("✗"));
    if (m_latencies.contains(id))
        parts << NodeLabels::latencyText(m_latencies.value(id));
    // The selected mark is added only when neither test has a result for the row, matching the
    // card, which shows either the badges or the mark.
    if (!m_connectivity.contains(id) && !m_latencies.contains(id) && m_selectedId && *m_selectedId == id)
        parts << QStringLiteral("✔");
    return parts.join(QStringLiteral(" / "));
}
