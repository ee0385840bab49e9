// The one-client lock: a later start reaches the holder and asks for its
// window; a lock left by a holder that is gone is taken over, one whose
// holder runs is kept however old it is.

#include "platform/single_instance/single_instance.h"
#include "support/run_task.h"
#include "support/test_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A lock file as a client writes it, for process `pid` named `name`.
bool writeLock(const QString &path, qint64 pid, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QByteArray::number(pid) + '\n' + name.toUtf8() + "\n\n\n\n");
    return true;
}

// The name a lock file holds, which the lock compares with the holder's
// program: without ".exe" on Windows.
QString ownProcessName() { return QCoreApplication::applicationName(); }

// The pid of a process that has ended.
qint64 endedProcessId()
{
    QProcess process;
    process.start(TestProcess::testChildPath(), {QStringLiteral("exit:0")});
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
    }

    void laterStartAsksTheHolderForItsWindow()
    {
        SingleInstance holder(folder());
        QCOMPARE(holder.acquire(), SingleInstance::Role::primary);
        QSignalSpy asked(&holder, &SingleInstance::activationRequested);

        SingleInstance later(folder());
        QCOMPARE(later.acquire(), SingleInstance::Role::secondary);
        QVERIFY(runTask(later.activateRunning(5s)));
        QCOMPARE(asked.size(), 1);
    }

    void lockGoesBackWhenTheHolderEnds()
    {
        {
            SingleInstance holder(folder());
            QCOMPARE(holder.acquire(), SingleInstance::Role::primary);
        }
        SingleInstance next(folder());
        QCOMPARE(next.acquire(), SingleInstance::Role::primary);
    }

    void lockOfAGoneHolderIsTakenOver_data()
    {
        QTest::addColumn<bool>("socketLeft");
        QTest::newRow("lock only") << false;
        QTest::newRow("lock and its socket") << true;
    }
    void lockOfAGoneHolderIsTakenOver()
    {
        QFETCH(bool, socketLeft);
        const qint64 pid = endedProcessId();
        QVERIFY(pid > 0);
        SingleInstance next(folder());
        QVERIFY(writeLock(next.lockPath(), pid, ownProcessName()));
        if (socketLeft) {
            QFile socketFile(next.serverName());
            QVERIFY(socketFile.open(QIODevice::WriteOnly));
        }
        QCOMPARE(next.acquire(), SingleInstance::Role::primary);
        // and later starts reach it
        QSignalSpy asked(&next, &SingleInstance::activationRequested);
        SingleInstance later(folder());
        QCOMPARE(later.acquire(), SingleInstance::Role::secondary);
        QVERIFY(runTask(later.activateRunning(5s)));
        QCOMPARE(asked.size(), 1);
    }

    // A client runs for days: the lock's age never makes it stale.
    void oldLockOfARunningHolderStays()
    {
        SingleInstance later(folder());
        QVERIFY(writeLock(later.lockPath(), QCoreApplication::applicationPid(), ownProcessName()));
        QFile lock(later.lockPath());
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        lock.close();
        QCOMPARE(later.acquire(), SingleInstance::Role::secondary);
        // Nobody listens: the ask ends with its time-out.
        QVERIFY(!runTask(later.activateRunning(300ms)));
    }

    // A folder where no lock can be made: the start cannot tell, and says so.
    void folderWithoutRoomForALock()
    {
        QFile blocker(folder() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        SingleInstance start(blocker.fileName() + QStringLiteral("/runtime"));
        QCOMPARE(start.acquire(), SingleInstance::Role::unlocked);
        QVERIFY(!runTask(start.activateRunning(300ms)));
    }

    // Whatever else connects to the socket gets nothing and is dropped.
    void otherTalkOnTheSocketShowsNothing()
    {
        SingleInstance holder(folder());
        QCOMPARE(holder.acquire(), SingleInstance::Role::primary);
        QSignalSpy asked(&holder, &SingleInstance::activationRequested);
        QLocalSocket stranger;
        stranger.connectToServer(holder.serverName());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(QByteArray(200, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(asked.size(), 0);
        QVERIFY(stranger.readAll().isEmpty());
    }

private:
    QString folder() const { return m_temp->path(); }

    std::unique_ptr<QTemporaryDir> m_temp;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
