#include <QtTest>

#include "platform/process/line_splitter.h"
#include "support/log_capture.h"

// The core's output cut into lines: breaks in any read, "\r\n", characters
// cut between reads; and output without line breaks, which must not grow the
// client's memory.
class TestLineSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splits_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<QByteArray>>("lines"); // with the flushed tail last
        using L = QList<QByteArray>;
        QTest::newRow("one read") << L{"a\nb\n"} << L{"a", "b"};
        QTest::newRow("crlf") << L{"a\r\nb\r\n"} << L{"a", "b"};
        QTest::newRow("crlf across reads") << L{"a\r", "\nb"} << L{"a", "b"};
        QTest::newRow("break in a later read") << L{"ab", "c", "d\ne"} << L{"abcd", "e"};
        QTest::newRow("empty lines kept") << L{"\n\nx\n"} << L{"", "", "x"};
        QTest::newRow("character cut between reads") << L{"\xe4\xbd", "\xa0\n"} << L{"\xe4\xbd\xa0"};
        QTest::newRow("only the last carriage return") << L{"a\r\r\n", "b\r\r", "\n"} << L{"a\r", "b\r"};
        QTest::newRow("tail with carriage return") << L{"a\nb\r"} << L{"a", "b"};
    }
    void splits()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QByteArray>, lines);
        LineSplitter splitter;
        QList<QByteArray> got;
        for (const QByteArray &r : std::as_const(reads))
            got += splitter.feed(r);
        got += splitter.flush();
        QCOMPARE(got, lines);
        QVERIFY(!splitter.hasPending());
    }

    // A core writing without line breaks: the pending line stops at the cap,
    // the rest of it is dropped with one debug line, and the lines after it
    // come through whole.
    void overLongLineIsCapped()
    {
        LogCapture log;
        LineSplitter splitter;
        const QByteArray chunk(4096, 'x');
        QList<QByteArray> got;
        for (int i = 0; i < 256; ++i) { // 1 MiB without a break
            got += splitter.feed(chunk);
            QVERIFY(splitter.pendingBytes() <= LineSplitter::defaultMaxLineBytes);
        }
        QVERIFY(got.isEmpty());
        got += splitter.feed(QByteArrayLiteral("xxx\r\nnext\n"));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0), QByteArray(LineSplitter::defaultMaxLineBytes, 'x'));
        QCOMPARE(got.at(1), QByteArrayLiteral("next"));
        QCOMPARE(log.lines().filter(QStringLiteral("[process] output line longer than")).size(), 1);

        // The next over-long line is reported again, also when it is the tail.
        got = splitter.feed(QByteArray(LineSplitter::defaultMaxLineBytes + 10, 'y'));
        QVERIFY(got.isEmpty());
        got = splitter.flush();
        QCOMPARE(got, QList<QByteArray>{QByteArray(LineSplitter::defaultMaxLineBytes, 'y')});
        QCOMPARE(log.lines().filter(QStringLiteral("[process] output line longer than")).size(), 2);
    }

    // A line exactly at the cap is whole, without any drop.
    void lineAtTheCapIsWhole()
    {
        LogCapture log;
        LineSplitter splitter(8);
        QCOMPARE(splitter.feed(QByteArrayLiteral("12345678\r\n123456789\n")),
                 (QList<QByteArray>{"12345678", "12345678"}));
        QCOMPARE(log.lines().filter(QStringLiteral("[process] output line longer than")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
