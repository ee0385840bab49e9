#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Cuts a byte stream into lines at "\n". Bytes after the last line break are
// kept until more data arrives or flush() is called at the end of output.
// Splitting happens on bytes, so a UTF-8 character cut between two reads is
// joined again before it is decoded.
//
// Output is outside input (a core may write megabytes without a line break):
// a line keeps at most maxLineBytes, the rest of it is dropped with one debug
// line, and each read is searched only once, so memory and time stay bounded
// by the size of the reads.
class LineSplitter {
public:
    static constexpr qsizetype defaultMaxLineBytes = 64 * 1024;

    explicit LineSplitter(qsizetype maxLineBytes = defaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // The complete lines in data (with what was pending before), without their
    // "\n" and without a trailing "\r".
    QList<QByteArray> feed(const QByteArray &data);
    // The unterminated tail, if any (as one line), and clears it.
    QList<QByteArray> flush();
    bool hasPending() const { return !m_pending.isEmpty(); }
    qsizetype pendingBytes() const { return m_pending.size(); }

    // Removes terminal escape sequences (colours, cursor movement, OSC titles).
    static QString stripAnsi(const QString &text);

private:
    QByteArray takeLine(bool chopCarriageReturn);

    qsizetype m_maxLineBytes;
    QByteArray m_pending;
    // Bytes of the current line dropped past the cap.
    qint64 m_dropped = 0;
};
