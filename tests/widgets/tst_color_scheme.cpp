/*
 * Checks the colour pipeline: ColorScheme::forBrightness roles for light and dark against a table
 * of reference hex values, TonalPalette and Hct tone behaviour, and the fixed StatusColors with
 * their latency thresholds. baseline_data turns the table into one test row per role. baseline
 * maps role names to scheme fields through a hash, so each row looks up a single colour. Role
 * comparisons allow a small per-channel tolerance instead of exact equality.
 */
#include <QtTest>

#include "widgets/color_scheme.h"
#include "widgets/status_colors.h"
#include "widgets/tonal_palette.h"

// The generated schemes are checked against the published Material 3 baseline
// for the seed #6750A4; a slip in the colour model shows up as a wrong role.
// The baseline's error roles were picked by hand, so those rows hold the
// generated error palette (hue 25, chroma 84) instead.
class TestColorScheme : public QObject {
    Q_OBJECT
private:
    // Produces upper-case #RRGGBB, the same spelling as the tables, so comparisons and failure
    // messages line up.
    static QString hex(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void baseline_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        // A local table keeps each row on one line; the char pointers become QStrings only when
        // the rows are added.
        const struct {
            bool dark;
            const char *role;
            const char *hex;
        } rows[] = {
            {false, "primary", "#6750A4"},
            {false, "onPrimary", "#FFFFFF"},
            {false, "primaryContainer", "#EADDFF"},
            {false, "onPrimaryContainer", "#21005D"},
            {false, "secondary", "#625B71"},
            {false, "secondaryContainer", "#E8DEF8"},
            {false, "tertiary", "#7D5260"},
            {false, "tertiaryContainer", "#FFD8E4"},
            {false, "error", "#BA1B1B"},
            {false, "errorContainer", "#FFDAD4"},
            {false, "surface", "#FFFBFE"},
            {false, "onSurface", "#1C1B1F"},
            {false, "surfaceVariant", "#E7E0EC"},
            {false, "onSurfaceVariant", "#49454F"},
            {false, "outline", "#79747E"},
            {false, "outlineVariant", "#CAC4D0"},
            {false, "inverseSurface", "#313033"},
            {false, "inversePrimary", "#D0BCFF"},
            {true, "primary", "#D0BCFF"},
            {true, "onPrimary", "#381E72"},
            {true, "primaryContainer", "#4F378B"},
            {true, "onPrimaryContainer", "#EADDFF"},
            {true, "error", "#FFB4A9"},
            {true, "errorContainer", "#930006"},
            {true, "surface", "#1C1B1F"},
            {true, "onSurface", "#E6E1E5"},
            {true, "surfaceVariant", "#49454F"},
            {true, "onSurfaceVariant", "#CAC4D0"},
            {true, "outline", "#938F99"},
        };
        // Row names join brightness and role, for example "light primary" or "dark outline".
        for (const auto &r : rows)
            QTest::addRow("%s %s", r.dark ? "dark" : "light", r.role) << r.dark << QString(r.role) << QString(r.hex);
    }
    void baseline()
    {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QString, expected);
        const ColorScheme &cs = ColorScheme::forBrightness(dark);
        // The keys must match the role strings in baseline_data exactly. A row naming a role
        // absent here fails the contains check instead of comparing against a default QColor.
        const QHash<QString, QColor> roles = {{"primary", cs.primary},
                                              {"onPrimary", cs.onPrimary},
                                              {"primaryContainer", cs.primaryContainer},
                                              {"onPrimaryContainer", cs.onPrimaryContainer},
                                              {"secondary", cs.secondary},
                                              {"secondaryContainer", cs.secondaryContainer},
                                              {"tertiary", cs.tertiary},
                                              {"tertiaryContainer", cs.tertiaryContainer},
                                              {"error", cs.error},
                                              {"errorContainer", cs.errorContainer},
                                              {"surface", cs.surface},
                                              {"onSurface", cs.onSurface},
                                              {"surfaceVariant", cs.surfaceVariant},
                                              {"onSurfaceVariant", cs.onSurfaceVariant},
                                              {"outline", cs.outline},
                                              {"outlineVariant", cs.outlineVariant},
                                              {"inverseSurface", cs.inverseSurface},
                                              {"inversePrimary", cs.inversePrimary}};
        QVERIFY(roles.contains(role));
        const QColor got = roles.value(role);
        const QColor want(expected);
        // The gamut search may land one step away from the reference tool.
        const int diff =
            qMax(qAbs(got.red() - want.red()), qMax(qAbs(got.green() - want.green()), qAbs(got.blue() - want.blue())));
        QVERIFY2(diff <= 2, qPrintable(hex(got) + " != " + expected));
        // The scheme also records which brightness it was built for.
        QCOMPARE(cs.dark, dark);
    }

    void toneKeepsLightness()
    {
        // Tone is L*: the extremes are black and white whatever the hue.
        const TonalPalette p(282, 48);
        // Masking with 0xFFFFFF drops the top byte so only RGB is compared; the u suffix makes the
        // expected value unsigned.
        QCOMPARE(p.tone(0) & 0xFFFFFF, 0x000000u);
        QCOMPARE(p.tone(100) & 0xFFFFFF, 0xFFFFFFu);
        // The opaque seed colour must sit close to tone 40 when converted to HCT.
        const Hct seed = Hct::fromArgb(0xFF6750A4);
        QVERIFY(qAbs(seed.tone - 40.0) < 1.0);
        // A round trip: a tone-70 colour from the palette, converted back to HCT, must land within
        // half a unit of 70.
        QVERIFY(qAbs(Hct::fromArgb(p.tone(70)).tone - 70.0) < 0.5);
    }

    void statusColours()
    {
        QCOMPARE(hex(StatusColors::green()), QStringLiteral("#22C55E"));
        QCOMPARE(hex(StatusColors::amber()), QStringLiteral("#F59E0B"));
        QCOMPARE(hex(StatusColors::red()), QStringLiteral("#EF4444"));
        QCOMPARE(hex(StatusColors::blue()), QStringLiteral("#3B82F6"));
        // These four pairs pin both thresholds: 99 is green, 100 and 249 are amber, and 250 is
        // red.
        QCOMPARE(StatusColors::forLatency(99), StatusColors::green());
        QCOMPARE(StatusColors::forLatency(100), StatusColors::amber());
        QCOMPARE(StatusColors::forLatency(249), StatusColors::amber());
        QCOMPARE(StatusColors::forLatency(250), StatusColors::red());
    }
};

QTEST_MAIN(TestColorScheme)
#include "tst_color_scheme.moc"
