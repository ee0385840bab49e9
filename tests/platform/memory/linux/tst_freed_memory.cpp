// Freed heap memory goes back to the system when asked, even when a live
// block sits above it (so the heap's end cannot simply be cut off).

#include "platform/memory/freed_memory.h"
#include "support/drain_events.h"

#include <QFile>
#include <QTest>

#include <memory>
#include <vector>

namespace {
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// 40 MB in small blocks (below the size the allocator maps on its own), all
// freed but one at the end, which keeps the heap from shrinking by itself.
std::unique_ptr<char[]> fragmentHeap()
{
    std::vector<std::unique_ptr<char[]>> blocks;
    constexpr int kBlock = 4000;
    for (int i = 0; i < 10000; ++i) {
        blocks.emplace_back(new char[kBlock]);
        std::fill_n(blocks.back().get(), kBlock, char(i));
    }
    std::unique_ptr<char[]> last(new char[kBlock]);
    std::fill_n(last.get(), kBlock, 'x');
    return last;
}
} // namespace

class TstFreedMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void releaseGivesPagesBack()
    {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("the pages given back are glibc's own heap's (the sanitizer keeps its own)");
#endif
        const auto keep = fragmentHeap();
        const qint64 before = residentKb();
        FreedMemory::release();
        const qint64 after = residentKb();
        QVERIFY2(before - after > 20 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    }

    void releaseSoonRunsOnceAfterTheLastCall()
    {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("the pages given back are glibc's own heap's (the sanitizer keeps its own)");
#endif
        const auto keep = fragmentHeap();
        const qint64 before = residentKb();
        FreedMemory::releaseSoon(std::chrono::milliseconds(50));
        FreedMemory::releaseSoon(std::chrono::milliseconds(50));
        drainEvents();
        QVERIFY(before - residentKb() < 1024); // not yet
        QTRY_VERIFY_WITH_TIMEOUT(before - residentKb() > 20 * 1024, 5000);
    }
};

QTEST_GUILESS_MAIN(TstFreedMemory)
#include "tst_freed_memory.moc"
