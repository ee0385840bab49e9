/*
 * Checks that DisplayName::clean removes bidi embeddings, overrides, isolates and NUL from a name.
 * Every other character is kept as it was, including directional marks, zero-width joiners and
 * markup.
 */
#include <QtTest>

#include "platform/format/display_name.h"

// A name from outside loses the controls that reorder or hide what follows
// them, and nothing else.
class TestDisplayName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("香港 01 | IPLC") << QStringLiteral("香港 01 | IPLC");
        QTest::newRow("right-to-left override") << QStringLiteral("HK \u202E10 SU") << QStringLiteral("HK 10 SU");
        QTest::newRow("every embedding and override")
            << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef") << QStringLiteral("abcdef");
        QTest::newRow("isolates") << QStringLiteral("\u2066JP\u2069 \u2067x\u2068") << QStringLiteral("JP x");
        QTest::newRow("NUL") << QStringLiteral("US") + QChar(0) + QStringLiteral("01") << QStringLiteral("US01");
        // U+200F and U+200D are single marks, not embeddings or isolates, so they pass through.
        // Dropping the joiner would split the family emoji.
        QTest::newRow("marks and joiners stay")
            << QStringLiteral("\u200Fعربي 👨\u200D👩") << QStringLiteral("\u200Fعربي 👨\u200D👩");
        // clean does no HTML escaping: the angle brackets come back unchanged.
        QTest::newRow("markup stays, as text") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
    }
    void clean()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(DisplayName::clean(name), shown);
    }
};

QTEST_MAIN(TestDisplayName)
#include "tst_display_name.moc"
