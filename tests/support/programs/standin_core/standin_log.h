#pragma once

#include <QByteArray>
#include <QString>

// Writes lines the way the real core prints its log: a timezone offset and a
// date-time, the level in colour, then the message. Everything goes to the
// channel the scenario asks for (the real core logs to standard error).
class StandinLog {
public:
    enum class Level { Trace, Debug, Info, Warn, Error, Fatal };

    static void setToStdout(bool toStdout);
    static void info(const QString &message) { write(Level::Info, message); }
    static void warn(const QString &message) { write(Level::Warn, message); }
    static void error(const QString &message) { write(Level::Error, message); }
    static void write(Level level, const QString &message, bool terminated = true);
    // The real core's form before its logger is set up: "FATAL[0000] ...".
    static void fatalEarly(const QString &message, bool terminated = true);
    // A line exactly as given (scenario lines, garbage).
    static void raw(const QByteArray &bytes, bool terminated = true);
    // "[1234567890 0ms] " with the id coloured, as connection lines carry.
    static QString connectionPrefix(quint32 id, qint64 elapsedMs);
};
