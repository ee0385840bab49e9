#pragma once

#include "models/invite.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class Container;

// The invitation data in a bottom sheet: the gift text, how many users were
// invited and the payback earned, the link and the code with copy buttons,
// and the paybacks. It shows the data fetched when it was opened.
class _InviteSheet : public QWidget {
    Q_OBJECT
public:
    explicit _InviteSheet(InviteInfo info, QWidget *parent = nullptr);

    // The invitation code shown: the first code's, or empty.
    static QString codeOf(const InviteInfo &info);

    // Fetches the invitation data; on failure a notification in the error
    // colour and no sheet; otherwise the sheet, waiting until it closes.
    static QCoro::Task<void> _showInviteDialog(QWidget *context, Container *container);

    const InviteInfo &info() const { return m_info; }

private:
    InviteInfo m_info;
};

// A label above a value on a tinted rounded box.
class _InviteStatChip : public QWidget {
    Q_OBJECT
public:
    _InviteStatChip(const QString &label, const QString &value, QWidget *parent = nullptr);
};

// The text on one line, cut with an ellipsis, in an outlined box, and a copy
// button that puts the whole text on the clipboard.
class _InviteCopyTile : public QWidget {
    Q_OBJECT
public:
    explicit _InviteCopyTile(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void copy();

private:
    QString m_text;
};
