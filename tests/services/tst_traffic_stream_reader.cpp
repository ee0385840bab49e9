// The core's traffic stream as the connection hands it over: pieces that
// end anywhere, several lines in one piece, malformed lines between the good
// ones. Each piece gives the figures of the last good line it completes.

#include "services/traffic_stream_reader.h"

#include <QtTest>

#include <optional>
#include <utility>

using Rates = std::optional<std::pair<qint64, qint64>>;
Q_DECLARE_METATYPE(Rates)

class TestTrafficStreamReader : public QObject {
    Q_OBJECT

private slots:
    void pieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<Rates>>("rates"); // one for each piece
        const auto r = [](qint64 up, qint64 down) { return Rates(std::make_pair(up, down)); };
        QTest::newRow("a line a piece") << QList<QByteArray>{"{\"up\":1,\"down\":2}\n", "{\"up\":3,\"down\":4}\n"}
                                        << QList<Rates>{r(1, 2), r(3, 4)};
        QTest::newRow("a line split in three")
            << QList<QByteArray>{"{\"up\":1", "2,\"do", "wn\":7}\n"} << QList<Rates>{Rates(), Rates(), r(12, 7)};
        QTest::newRow("two lines in a piece: the later counts")
            << QList<QByteArray>{"{\"up\":1,\"down\":1}\n{\"up\":2,\"down\":2}\n"} << QList<Rates>{r(2, 2)};
        QTest::newRow("the end of one line and the start of the next")
            << QList<QByteArray>{"{\"up\":1,\"do", "wn\":1}\n{\"up\":2,", "\"down\":2}\n"}
            << QList<Rates>{Rates(), r(1, 1), r(2, 2)};
        QTest::newRow("a malformed line after a good one keeps the good one")
            << QList<QByteArray>{"{\"up\":5,\"down\":5}\nnot json\n[1,2]\n"} << QList<Rates>{r(5, 5)};
        QTest::newRow("carriage returns and blank lines")
            << QList<QByteArray>{"\r\n\r\n {\"up\":3,\"down\":4}\r\n"} << QList<Rates>{r(3, 4)};
        QTest::newRow("a bad split line is skipped, the next read")
            << QList<QByteArray>{"{\"up\":", "oops}\n{\"up\":1,\"down\":1}\n"} << QList<Rates>{Rates(), r(1, 1)};
    }
    void pieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<Rates>, rates);
        TrafficStreamReader reader;
        QList<Rates> got;
        for (const QByteArray &piece : pieces)
            got << reader.take(piece);
        QCOMPARE(got, rates);
    }

    // A line that never ends is dropped once too long; the stream goes on.
    void endlessLine()
    {
        TrafficStreamReader reader;
        const QByteArray junk(TrafficStreamReader::kMaxLine / 4, 'x');
        for (int i = 0; i < 5; ++i)
            QCOMPARE(reader.take(junk), Rates());
        QCOMPARE(reader.take("\n{\"up\":1,\"down\":2}\n"), Rates(std::make_pair(1, 2)));
    }
};

QTEST_GUILESS_MAIN(TestTrafficStreamReader)
#include "tst_traffic_stream_reader.moc"
