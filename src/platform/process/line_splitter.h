#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Cuts a byte stream into lines at "\n". Bytes after the last line break are
// kept until more data arrives or flush() is called at the end of output.
// Splitting happens on bytes, so a UTF-8 character cut between two reads is
// joined again before it is decoded.
class LineSplitter
{
public:
    // The complete lines in data (with what was pending before), without their
    // "\n" and without a trailing "\r".
    QList<QByteArray> feed(const QByteArray &data);
    // The unterminated tail, if any (as one line), and clears it.
    QList<QByteArray> flush();
    bool hasPending() const { return !m_pending.isEmpty(); }

    // Removes terminal escape sequences (colours, cursor movement, OSC titles).
    static QString stripAnsi(const QString &text);

private:
    QByteArray m_pending;
};
