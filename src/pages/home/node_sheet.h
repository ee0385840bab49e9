#pragma once

#include "models/server.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Container;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The subscription's servers as a bottom sheet, with a TCP latency test, a
// connectivity test and a refetch of the list. Tapping a server hands it to
// `onSelected` and closes the sheet.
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

    const QHash<qint64, std::optional<int>> &latencies() const { return _latencies; }
    const QHash<qint64, bool> &connectivity() const { return _connectivity; }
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
    // The body's shown text (state messages) and the server cards in order.
    QString bodyText() const;
    bool showsSpinner() const { return m_spinnerShown; }
    QList<QWidget *> cards() const;
    // Taps the card of row `index` as the user would.
    void tapCard(int index);

private:
    void rebuild();
    void rebuildHeader();
    // One test result: the header and the rows of that server only. A list
    // of hundreds rebuilt in full on every result piles up its cards (each
    // deleted later) faster than they go and slows the test to minutes.
    void refreshRow(qint64 serverId);
    QWidget *makeCard(const Server &server);
    QList<Server> currentServers() const;

    Container *m_container;
    std::optional<qint64> m_selectedId;
    std::function<void(Server)> m_onSelected;
    QHash<qint64, std::optional<int>> _latencies;
    QHash<qint64, bool> _connectivity;
    bool _testingLatency = false;
    bool _testingConnectivity = false;
    bool _updating = false;
    std::optional<QString> _bannerText;
    bool _bannerSuccess = false;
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
    QList<QWidget *> m_cards;
    QString m_bodyText;
    bool m_spinnerShown = false;
};
