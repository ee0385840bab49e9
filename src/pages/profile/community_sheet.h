#pragma once

#include "models/guest_config.h"
#include "widgets/line_icon.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class Container;
class QVBoxLayout;

// The service's community links from the panel's public configuration, one
// row each with the icon and colour of its icon key; a tap opens the link in
// the system's browser (web, e-mail and Telegram links only) and leaves the
// sheet open.
class _CommunitySheet : public QWidget {
    Q_OBJECT
public:
    explicit _CommunitySheet(Container *container, QWidget *parent = nullptr);

    // Opens the sheet, as tall as its content, and returns at once.
    static void _showCommunitySheet(QWidget *context, Container *container);

    // Exact, case-sensitive keys; none for "twitter" (drawn as the 𝕏 letter)
    // and the link icon for anything else.
    static std::optional<LineIconKind> _iconFor(const QString &key);
    static QColor _colorFor(const QString &key);
    // The row's icon: a picture for an "http…" key (the link icon until it
    // loads, and when it cannot be loaded), the 𝕏 letter, or the key's icon.
    static QWidget *_buildIcon(const QString &key, const QColor &color, QWidget *parent);

    // The rows shown now (tests).
    QList<QWidget *> rows() const { return m_rows; }
    QString stateText() const; // "加载失败", "暂无社区链接" or empty
    void tapRow(int index);

private:
    void rebuild();

    Container *m_container;
    QWidget *m_host = nullptr;
    QVBoxLayout *m_body = nullptr;
    QList<QWidget *> m_rows;
    QList<CommunityLink> m_links;
    QWidget *m_state = nullptr;
};
