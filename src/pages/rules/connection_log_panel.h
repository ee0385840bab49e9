#pragma once

#include "pages/rules/section_block.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Container;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

enum class _RouteType { direct, proxy, custom };

// One connection line of the core's log.
struct _LogEntry {
    QString time;        // hh:mm:ss as written
    QString level;       // "INFO" or "ERROR"
    QString destination; // host and port as written
    _RouteType routeType = _RouteType::direct;
    QString label; // "直连", "代理" or "自定义 " + the outbound tag
    bool isError = false;

    // The entry of a "connection made" or "connection failed" line, colour
    // codes removed; none for any other line. Control characters and the
    // marks of undecodable bytes are left out of what is shown.
    static std::optional<_LogEntry> parse(const QString &line);
    // The entries of `lines` in order; with a query, those whose destination,
    // label or level contains it, case ignored.
    static QList<_LogEntry> entries(const QStringList &lines, const QString &query);

    bool operator==(const _LogEntry &) const = default;
};

// "连接日志": the core's recent connection lines as a searchable table of
// time, level, destination and route, with a button that copies the raw log.
class _MacLogPanel : public _SectionBlock {
public:
    static constexpr int kListHeight = 240;

    _MacLogPanel(Container *container, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QToolButton *copyButton() const { return m_copy; }
    QList<_LogEntry> shownEntries() const { return m_shown; }
    // The centred text of an empty table ("" while rows are shown).
    QString placeholderText() const;

private:
    void rebuild();

    Container *m_container;
    QString m_query;
    QStringList m_lines;
    QList<_LogEntry> m_shown;
    QLineEdit *m_search;
    QToolButton *m_copy;
    QScrollArea *m_scroll;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rows;
    QLabel *m_placeholder;
};
