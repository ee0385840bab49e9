/*
 * Checks TextElements::leading, which keeps the first count visible characters of a text, and
 * TextElements::initial, which keeps the first one and upper-cases a lower-case letter. A visible
 * character here is a whole grapheme cluster. That means a surrogate pair, a flag's two regional
 * indicators, an emoji with its skin tone or joined parts, or a letter with its combining accent.
 */
#include <QtTest>

#include "platform/format/text_elements.h"

// Tile letters and two-letter tiles cut names by visible character: a cut
// through a surrogate pair or between the two halves of a flag would put a
// broken glyph on the screen.
class TestTextElements : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("latin") << "Netflix" << 2 << "Ne";
        QTest::newRow("chinese") << "香港 01" << 2 << "香港";
        // A count past the end returns the whole text, and empty input gives empty output.
        QTest::newRow("shorter than count") << "X" << 2 << "X";
        QTest::newRow("empty") << "" << 2 << "";
        QTest::newRow("emoji outside the basic plane") << "🚀 高速" << 1 << "🚀";
        QTest::newRow("flag is one character") << "🇭🇰 香港 01" << 1 << "🇭🇰";
        // The space after the flag counts as the second character.
        QTest::newRow("flag then space") << "🇭🇰 香港 01" << 2 << "🇭🇰 ";
        QTest::newRow("emoji with skin tone") << "👍🏽ok" << 1 << "👍🏽";
        QTest::newRow("family joined by zero-width joiners") << "👨‍👩‍👧 home" << 1 << "👨‍👩‍👧";
        QTest::newRow("letter with combining accent") << "e\u0301cole" << 1 << "e\u0301";
    }
    void leading()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        const QString got = TextElements::leading(text, count);
        QCOMPARE(got, expected);
        // Never a lone surrogate at the cut.
        QVERIFY(got.isEmpty() || !got.back().isHighSurrogate());
    }

    void initial_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // initial upper-cases a Latin first letter, while Chinese, emoji and flags have no case
        // and come back as they are.
        QTest::newRow("lower-case latin") << "company vpn"
                                          << "C";
        QTest::newRow("chinese") << "公司内网"
                                 << "公";
        QTest::newRow("emoji") << "🎮 Steam"
                               << "🎮";
        QTest::newRow("flag") << "🇯🇵 Tokyo"
                              << "🇯🇵";
        QTest::newRow("empty") << ""
                               << "";
    }
    void initial()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextElements::initial(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextElements)
#include "tst_text_elements.moc"
