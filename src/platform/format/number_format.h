#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <initializer_list>
#include <optional>

// Fixed-decimal texts computed from exact integer ratios, never from binary
// floating point: money is held in fen and traffic in bytes, and a shown
// "12.35" must be the nearest value to the true quotient, with an exact tie
// going away from zero (12.345 -> 12.35, -12.345 -> -12.35). A result that
// rounds to zero is written without a minus sign.
class NumberFormat {
public:
    // numerator / denominator written with exactly `decimals` digits after the
    // point (none and no point when decimals is 0). denominator must not be 0.
    static QString fixed(qint64 numerator, qint64 denominator, int decimals);

    // The integer nearest to numerator / denominator, ties away from zero.
    static qint64 roundDiv(qint64 numerator, qint64 denominator);

    // Nearest integer of a floating-point value, halves away from zero
    // (for values that are themselves the product of floating-point inputs).
    static qint64 roundHalfAwayFromZero(double value);

    // fen -> yuan with two decimals: 1234 -> "12.34", -5 -> "-0.05".
    static QString yuan(qint64 fen);

    // "¥" followed by yuan(fen): 1250 -> "¥12.50".
    static QString yuanWithSign(qint64 fen);

    // bytes / 2^shift with `decimals` digits, e.g. (1610612736, 30, 2) -> "1.50".
    static QString bytesIn(qint64 bytes, int shift, int decimals);

    // One step of a traffic text: from 2^shift bytes up, the value is written
    // as bytes / 2^shift with `decimals` digits, followed by `unit`.
    struct ByteUnit {
        int shift = 0;
        int decimals = 0;
        const char *unit = "B";
    };
    struct ByteAmount {
        QString number;
        QString unit;
    };
    // The number and unit of the largest step (steps in ascending order) that
    // the value reaches; values below every step take the first one:
    //   bytesAmount(512, {{10, 1, "KB"}, {20, 1, "MB"}}) -> {"0.5", "KB"}.
    static ByteAmount bytesAmount(qint64 bytes, std::initializer_list<ByteUnit> steps);
    // The traffic text of the screens: "0" + separator + "B" for 0 bytes or
    // less, else number + separator + unit of bytesAmount:
    //   bytesText(1536, {{0, 0, "B"}, {10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}}) -> "1.5 KB".
    static QString bytesText(qint64 bytes, std::initializer_list<ByteUnit> steps, QStringView separator = u" ");

    // A decimal text ("19.99", "-0.5", "3", " 2.345 ") times 10^scale, rounded to
    // the nearest integer with ties away from zero; nullopt when the text is not
    // a plain decimal number or the result does not fit.
    static std::optional<qint64> scaledFromDecimalText(const QString &text, int scale);
};
