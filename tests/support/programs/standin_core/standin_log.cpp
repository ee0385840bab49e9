/*
 * Formats and prints log lines to standard error, or to standard output after setToStdout(true),
 * flushing after each one so a reader on a pipe sees lines as they are written. write adds a
 * timezone offset, the local date-time and a coloured level name before the message. fatalEarly
 * and raw skip the timestamp, and connectionPrefix builds the per-connection tag that connection
 * messages begin with.
 */
#include "standin_log.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>

namespace {
// Read on every write, so switching the channel takes effect from the next line.
bool s_toStdout = false;

std::FILE *channel() { return s_toStdout ? stdout : stderr; }

const char *levelName(StandinLog::Level level)
{
    switch (level) {
    case StandinLog::Level::Trace: return "TRACE";
    case StandinLog::Level::Debug: return "DEBUG";
    case StandinLog::Level::Info: return "INFO";
    case StandinLog::Level::Warn: return "WARN";
    case StandinLog::Level::Error: return "ERROR";
    case StandinLog::Level::Fatal: return "FATAL";
    }
    // Reached only for a value outside the enum.
    return "INFO";
}

const char *levelColour(StandinLog::Level level)
{
    switch (level) {
    case StandinLog::Level::Trace: return "\x1b[37m";
    case StandinLog::Level::Debug: return "\x1b[37m";
    case StandinLog::Level::Info: return "\x1b[36m";
    case StandinLog::Level::Warn: return "\x1b[33m";
    case StandinLog::Level::Error: return "\x1b[31m";
    case StandinLog::Level::Fatal: return "\x1b[31m";
    }
    return "";
}
} // namespace

void StandinLog::setToStdout(bool toStdout) { s_toStdout = toStdout; }

void StandinLog::write(Level level, const QString &message, bool terminated)
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // The offset in seconds becomes ±HHMM: 19800 gives "+0530" and -12600 gives "-0330".
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg((qAbs(offset) % 3600) / 60, 2, 10, QLatin1Char('0'));
    const QByteArray line = zone.toUtf8() + ' ' + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + ' ' +
                            levelColour(level) + levelName(level) + "\x1b[0m " + message.toUtf8() +
                            (terminated ? "\n" : "");
    std::fwrite(line.constData(), 1, size_t(line.size()), channel());
    // Flushing each line keeps output ordered and visible at once when the stream is a pipe.
    std::fflush(channel());
}

void StandinLog::fatalEarly(const QString &message, bool terminated)
{
    QByteArray line = QByteArray("\x1b[31mFATAL\x1b[0m[0000] ") + message.toUtf8();
    if (terminated)
        line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), channel());
    std::fflush(channel());
}

void StandinLog::raw(const QByteArray &bytes, bool terminated)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), channel());
    if (terminated)
        std::fputc('\n', channel());
    std::fflush(channel());
}

QString StandinLog::connectionPrefix(quint32 id, qint64 elapsedMs)
{
    // The colour falls in the 16..231 range of the 256-colour palette, so a given id always gets
    // the same colour: id 1000000005 leaves remainder 141 and gets colour 157.
    const int colour = 16 + int(id % 216);
    return QStringLiteral("[\x1b[38;5;%1m%2\x1b[0m %3ms] ").arg(colour).arg(id).arg(elapsedMs);
}
