#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <optional>

class Container;
class QVBoxLayout;
class QToolButton;

// The picker's answer: direct, follow the proxy (no server), or one server.
struct _ServerChoice {
    std::optional<qint64> serverId;
    std::optional<QString> serverName;
    bool direct = false;
    bool operator==(const _ServerChoice &) const = default;
};
Q_DECLARE_METATYPE(_ServerChoice)

// "选择节点": direct, follow the proxy, or one of the subscription's servers
// (a label only: a proxied route always uses the main connection). Closes
// with the row tapped as a _ServerChoice; closed otherwise, with nothing.
class _ServerPickerSheet : public QWidget {
public:
    _ServerPickerSheet(Container *container, std::optional<qint64> serverId, bool direct, QWidget *parent = nullptr);

    // The leading tile of a server row: the first two characters of its name.
    static QString tileText(const QString &name);

    // What the sheet shows: "loading", "error" or "list".
    QString state() const { return m_state; }
    // Row titles top to bottom, with "✓" after the checked one.
    QStringList rowTexts() const;
    QList<QWidget *> rows() const { return m_rows; }
    QToolButton *closeButton() const { return m_close; }

private:
    void rebuild();

    Container *m_container;
    std::optional<qint64> m_serverId;
    bool m_direct;
    QString m_state;
    QVBoxLayout *m_body;
    QList<QWidget *> m_rows;
    QStringList m_rowTexts;
    QToolButton *m_close;
};
