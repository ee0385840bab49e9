#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <functional>

// Starts a helper program for a test and stops it at teardown. Output of
// both channels is collected line by line. Test code only: it waits with
// local event loops, never in the client's code.
//
//   TestProcess p;
//   QVERIFY2(p.start("orvex_test_child", {"out:ready", "hang"}), qPrintable(p.errorText()));
//   QVERIFY(p.waitForLine("ready"));
class TestProcess : public QObject {
    Q_OBJECT
public:
    explicit TestProcess(QObject *parent = nullptr);
    ~TestProcess() override; // kills the program if it still runs

    // ORVEX_TEST_BIN_DIR/<name> (with ".exe" on Windows).
    static QString programPath(const QString &name);
    // The stand-in program that prints, sleeps, ignores SIGTERM etc. on request.
    static QString testChildPath() { return programPath(QStringLiteral("orvex_test_child")); }

    void setEnvironment(const QProcessEnvironment &env) { m_process.setProcessEnvironment(env); }
    void setWorkingDirectory(const QString &dir) { m_process.setWorkingDirectory(dir); }

    // Starts a program from ORVEX_TEST_BIN_DIR by name, or any program by
    // absolute path. Waits until it runs (at most timeoutMs).
    bool start(const QString &nameOrPath, const QStringList &arguments = {}, int timeoutMs = 10000);

    // Waits until a line containing text (or matching re) appeared on either
    // channel, counting lines already seen. Returns that line via *line.
    bool waitForLine(const QString &text, int timeoutMs = 10000, QString *line = nullptr);
    bool waitForLine(const QRegularExpression &re, int timeoutMs = 10000, QString *line = nullptr);
    // Waits until the program has ended.
    bool waitForExit(int timeoutMs = 10000);

    void kill();
    qint64 processId() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString errorText() const { return m_error; }
    QStringList lines() const { return m_lines; } // both channels, in arrival order
    QString output() const { return m_lines.join(QLatin1Char('\n')); }

private:
    void read(QProcess::ProcessChannel channel);
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

    QProcess m_process;
    QByteArray m_pendingOut;
    QByteArray m_pendingErr;
    QStringList m_lines;
    QString m_error;
};
