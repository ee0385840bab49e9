#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QMap>

#include <functional>
#include <optional>

class Container;
class QLabel;
class QPushButton;
class Spinner;

// One file of the card: its label, a note on its size and its local date.
class _FileRow : public QWidget {
public:
    _FileRow(const QString &label, const QString &note, QWidget *parent = nullptr);
    void setDate(std::optional<QDateTime> date);
    // "2026-03-04", or "未下载" without a file.
    QString dateText() const;
    static QString dateText(const std::optional<QDateTime> &date);

private:
    QLabel *m_icon;
    QLabel *m_date;
};

// "地理规则集": the three rule sets and the PAC domain list with the dates of
// their local files and, while the tunnel is connected in rules mode, an
// update that downloads them through the tunnel and then reconnects so that
// the core loads them.
class RuleSetUpdateCard : public QFrame {
public:
    // `reconnect` reconnects to the selected server when the tunnel is
    // connected; true when that reconnect ran and the tunnel is connected.
    RuleSetUpdateCard(Container *container, std::function<QCoro::Task<bool>()> reconnect, QWidget *parent = nullptr);

    QPushButton *updateButton() const { return m_update; }
    bool busy() const { return m_busy; }
    QList<_FileRow *> rows() const { return m_rows; }
    QCoro::Task<void> _loadDates();
    QCoro::Task<void> _update();

private:
    void refreshButton();
    void setBusy(bool busy);

    Container *m_container;
    std::function<QCoro::Task<bool>()> m_reconnect;
    bool m_busy = false;
    QMap<QString, std::optional<QDateTime>> m_dates;
    std::optional<QDateTime> m_pacDate;
    QPushButton *m_update;
    Spinner *m_spinner;
    QList<_FileRow *> m_rows; // the three rule sets, then the PAC list
};
