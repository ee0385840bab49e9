/*
 * Runs a helper program under QProcess and splits both of its output channels into lines in
 * m_lines as the data arrives. read keeps each channel's unfinished tail in its own buffer until a
 * newline comes. The finished handler flushes both tails, so a last line without a newline is
 * kept. Every wait polls a condition between 20 ms local event loops, and those loops also let the
 * readyRead signals keep filling m_lines in the meantime.
 */
#include "test_process.h"

#include "platform/process/process_guard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QSysInfo>
#include <QTimer>

TestProcess::TestProcess(QObject *parent) : QObject(parent)
{
    // Separate channels keep each one's partial line in its own buffer; stdin comes from the null
    // device, so a child that reads input sees end of file.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { read(QProcess::StandardOutput); });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { read(QProcess::StandardError); });
    connect(&m_process, &QProcess::finished, this, [this] {
        read(QProcess::StandardOutput);
        read(QProcess::StandardError);
        // Stdout's tail is appended before stderr's, whatever order the two arrived in.
        if (!m_pendingOut.isEmpty())
            m_lines.append(QString::fromUtf8(std::exchange(m_pendingOut, {})));
        if (!m_pendingErr.isEmpty())
            m_lines.append(QString::fromUtf8(std::exchange(m_pendingErr, {})));
    });
}

TestProcess::~TestProcess()
{
    // Waits up to 5 seconds for the kill to take effect, so the child has ended before the object
    // goes away.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString TestProcess::programPath(const QString &name)
{
    QString path = QStringLiteral(ORVEX_TEST_BIN_DIR) + QLatin1Char('/') + name;
    // QSysInfo reports "winnt" as the kernel type on Windows.
    if (QSysInfo::kernelType() == QLatin1String("winnt"))
        path += QStringLiteral(".exe");
    return path;
}

bool TestProcess::start(const QString &nameOrPath, const QStringList &arguments, int timeoutMs)
{
    // A relative name is looked up only in ORVEX_TEST_BIN_DIR, never on PATH or in the working
    // directory.
    const QString program = QDir::isAbsolutePath(nameOrPath) ? nameOrPath : programPath(nameOrPath);
    // A helper never outlives the test that started it, even one killed
    // (a time-out): a stand-in left behind would hold its fixed ports.
    ProcessGuard::prepare(m_process);
    m_process.start(program, arguments);
    ProcessGuard::adopt(m_process);
    // The state leaves Starting either for Running or, after a quick exit or a failed start, for
    // NotRunning.
    const bool settled = waitUntil([this] { return m_process.state() != QProcess::Starting; }, timeoutMs);
    // A program that started and already ended still counts as started.
    const bool ok = settled && m_process.error() != QProcess::FailedToStart;
    if (!ok)
        m_error = QStringLiteral("%1: %2").arg(program, m_process.errorString());
    return ok;
}

void TestProcess::read(QProcess::ProcessChannel channel)
{
    QByteArray &pending = channel == QProcess::StandardOutput ? m_pendingOut : m_pendingErr;
    pending +=
        channel == QProcess::StandardOutput ? m_process.readAllStandardOutput() : m_process.readAllStandardError();
    qsizetype nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
        QByteArray line = pending.left(nl);
        // Dropping a trailing CR makes CRLF output give the same lines as LF output.
        if (line.endsWith('\r'))
            line.chop(1);
        m_lines.append(QString::fromUtf8(line));
        // nl + 1 also drops the newline: "ab\r\ncd" yields the line "ab" and leaves "cd" pending.
        pending.remove(0, nl + 1);
    }
}

bool TestProcess::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is checked before the deadline, so a condition that is already true
        // succeeds even with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        // Spinning the loop for 20 ms lets process signals arrive and fill m_lines between checks.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool TestProcess::waitForLine(const QString &text, int timeoutMs, QString *line)
{
    // Escaping makes the text match literally, anywhere within a line.
    return waitForLine(QRegularExpression(QRegularExpression::escape(text)), timeoutMs, line);
}

bool TestProcess::waitForLine(const QRegularExpression &re, int timeoutMs, QString *line)
{
    return waitUntil(
        [&] {
            // Every poll rescans all lines from the start, so a line printed before the call
            // counts, and the earliest match is the one returned.
            for (const QString &l : std::as_const(m_lines)) {
                if (re.match(l).hasMatch()) {
                    if (line)
                        *line = l;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

bool TestProcess::waitForExit(int timeoutMs)
{
    return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

void TestProcess::kill()
{
    // Does not wait for the end; follow it with waitForExit when that matters.
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
}
