#pragma once

#include "models/server.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Container;
class NodeListModel;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

// The subscription's servers as a bottom sheet, with a TCP latency test, a
// connectivity test and a refetch of the list. Tapping a server hands it to
// `onSelected` and closes the sheet. The servers are rows of one list model
// painted by a delegate, so a sheet of hundreds opens at once and a test
// result repaints its own row.
class NodeSheet : public QWidget {
    Q_OBJECT
public:
    NodeSheet(std::optional<qint64> selectedId, std::function<void(Server)> onSelected, QWidget *parent = nullptr,
              Container *container = nullptr);
    ~NodeSheet() override;

    // The latency divisor's random part in [0, 1); one draw per test run.
    // Tests put a fixed source here; an empty function restores the generator.
    static void setRandomSource(std::function<double()> source);
    // The TCP connect of both tests: whole milliseconds, or none when it failed
    // or did not finish within the time-out. Tests put a scripted one here; an
    // empty function restores the real connect.
    using Probe = std::function<QCoro::Task<std::optional<qint64>>(QString host, int port, int timeoutMs)>;
    static void setProbe(Probe probe);

    // The banner texts of a refetch that gave `count` servers.
    static QString updateBannerText(int count, const std::optional<QString> &subscriptionError);

    QCoro::Task<void> _testLatencies(QList<Server> servers);
    QCoro::Task<void> _testConnectivity(QList<Server> servers);
    QCoro::Task<void> _updateNodes();
    void _showBanner(const QString &text, bool success);

    const QHash<qint64, std::optional<int>> &latencies() const;
    const QHash<qint64, bool> &connectivity() const;
    std::optional<QString> bannerText() const { return _bannerText; }
    bool bannerSuccess() const { return _bannerSuccess; }
    bool testingLatency() const { return _testingLatency; }
    bool testingConnectivity() const { return _testingConnectivity; }
    bool updating() const { return _updating; }
    QPushButton *latencyButton() const { return m_latencyBtn; }
    QPushButton *connectivityButton() const { return m_connectivityBtn; }
    QPushButton *updateButton() const { return m_updateBtn; }
    // The calibration note under the header (shown while latencies are listed).
    QLabel *note() const { return m_note; }
    // The result banner's close cross.
    void closeBanner();
    // The body's shown text (state messages), the retry button of the
    // failed and empty states, and the list of servers.
    QString bodyText() const;
    bool showsSpinner() const { return m_spinnerShown; }
    QPushButton *retryButton() const { return m_retry; }
    NodeListModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    // The servers listed (0 while a state message shows instead).
    int rowCount() const;

private:
    // The body for the list's current value: a state message or the rows.
    void showServers();
    void rebuildHeader();
    // The row's server is chosen: hand it over, then close the sheet.
    void choose(int row);
    QList<Server> currentServers() const;

    Container *m_container;
    std::optional<qint64> m_selectedId;
    std::function<void(Server)> m_onSelected;
    bool _testingLatency = false;
    bool _testingConnectivity = false;
    bool _updating = false;
    std::optional<QString> _bannerText;
    bool _bannerSuccess = false;
    std::optional<QString> m_bannerShown; // what the banner's widgets show
    bool m_bannerShownSuccess = false;
    QTimer _bannerTimer;
    bool m_switching = false;

    QPushButton *m_latencyBtn;
    QPushButton *m_connectivityBtn;
    QPushButton *m_updateBtn;
    QLabel *m_note;
    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_bannerLabel;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPushButton *m_retry = nullptr;
    NodeListModel *m_model;
    QListView *m_list;
    QString m_bodyText;
    bool m_spinnerShown = false;
};
