/*
 * Turns exact integer ratios into rounded decimal text and integers, and parses decimal text back
 * into scaled integers. fixed does long division digit by digit on the magnitudes, rounds the last
 * digit with carry and adds the sign at the end. yuan, yuanWithSign, bytesIn, bytesAmount and
 * bytesText are thin layers over fixed. roundDiv rounds a single quotient by the same rule, and
 * scaledFromDecimalText uses carry to round the parsed digits. No state is kept between calls.
 */
#include "platform/format/number_format.h"

#include <cmath>
#include <limits>

namespace {

quint64 magnitude(qint64 v)
{
    // Two's complement: the magnitude of INT64_MIN fits an unsigned 64-bit value.
    return v < 0 ? quint64(0) - quint64(v) : quint64(v);
}

// Adds one unit in the last place of a string of decimal digits.
void carry(QString &digits)
{
    // Walks from the last digit leftward: each '9' becomes '0' and the carry moves on, and the
    // first other digit is raised by one and ends the walk, e.g. "1299" -> "1300".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return;
        }
    }
    // Reached only when every digit was '9' or the string was empty: "999" becomes "000" and then
    // "1000", so the string grows by one digit.
    digits.prepend(QLatin1Char('1'));
}

} // namespace

QString NumberFormat::fixed(qint64 numerator, qint64 denominator, int decimals)
{
    Q_ASSERT(denominator != 0);
    if (denominator == 0)
        return QString();
    // A negative count is treated as 0, which gives a plain rounded integer.
    decimals = qMax(0, decimals);
    // The sign is settled here from the inputs, and all digits are worked out on magnitudes; a
    // zero numerator never counts as negative.
    const bool negative = (numerator < 0) != (denominator < 0) && numerator != 0;
    const quint64 n = magnitude(numerator);
    const quint64 d = magnitude(denominator);

    // Long division keeps every step exact: the remainder stays below d, so
    // remainder * 10 only overflows for denominators beyond 1.8e18.
    QString digits = QString::number(n / d);
    quint64 r = n % d;
    for (int i = 0; i < decimals; ++i) {
        r *= 10;
        // Each step yields one digit r / d, which stays below 10 because r < d before the
        // multiplication.
        digits.append(QChar(QLatin1Char('0').unicode() + int(r / d)));
        r %= d;
    }
    // Remainder at least half of d rounds up (a tie goes away from zero).
    if (r >= d - r)
        carry(digits);

    // The carry may add a leading digit, so the integer part is measured from the end: 9996 / 1000
    // at 2 decimals gives digits "999", the carry makes "1000", intLen is 2 and the text is
    // "10.00".
    const int intLen = int(digits.size()) - decimals;
    QString out = digits.left(intLen);
    if (decimals > 0)
        out += QLatin1Char('.') + digits.mid(intLen);
    // The check runs on the rounded digits, so -4 / 1000 at two decimals reads "0.00" with no
    // minus sign.
    const bool allZero = digits.count(QLatin1Char('0')) == digits.size();
    if (negative && !allZero)
        out.prepend(QLatin1Char('-'));
    return out;
}

qint64 NumberFormat::roundDiv(qint64 numerator, qint64 denominator)
{
    Q_ASSERT(denominator != 0);
    if (denominator == 0)
        return 0;
    const bool negative = (numerator < 0) != (denominator < 0);
    const quint64 n = magnitude(numerator);
    const quint64 d = magnitude(denominator);
    quint64 q = n / d;
    const quint64 r = n % d;
    // r >= d - r compares twice the remainder with d without overflowing: 7 / 2 gives q 3 and r 1,
    // and 1 >= 1 makes it 4; -7 / 2 gives -4.
    if (r != 0 && r >= d - r)
        ++q;
    return negative ? qint64(quint64(0) - q) : qint64(q);
}

qint64 NumberFormat::roundHalfAwayFromZero(double value)
{
    // NaN has no nearest integer and maps to 0.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value); // std::round takes halves away from zero
    // Values near or beyond the qint64 range saturate to its limits, because converting an
    // out-of-range double to an integer is undefined behaviour.
    if (rounded >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

QString NumberFormat::yuan(qint64 fen) { return fixed(fen, 100, 2); }

QString NumberFormat::yuanWithSign(qint64 fen) { return QStringLiteral("¥") + yuan(fen); }

QString NumberFormat::bytesIn(qint64 bytes, int shift, int decimals)
{
    Q_ASSERT(shift >= 0 && shift < 63);
    // shift must stay below 63 so that 1 << shift is a positive qint64 denominator.
    return fixed(bytes, qint64(1) << shift, decimals);
}

NumberFormat::ByteAmount NumberFormat::bytesAmount(qint64 bytes, std::initializer_list<ByteUnit> steps)
{
    Q_ASSERT(steps.size() > 0);
    if (steps.size() == 0)
        return {QString::number(bytes), QStringLiteral("B")};
    // Starts at the first step and moves on to each later step whose threshold 2^shift the value
    // reaches; with ascending steps the last one reached wins, e.g. 1536 with shifts 0, 10 and 20
    // picks 10.
    const ByteUnit *chosen = steps.begin();
    for (const ByteUnit &step : steps) {
        Q_ASSERT(step.shift >= 0 && step.shift < 63);
        if (bytes >= (qint64(1) << step.shift))
            chosen = &step;
    }
    return {bytesIn(bytes, chosen->shift, chosen->decimals), QString::fromLatin1(chosen->unit)};
}

QString NumberFormat::bytesText(qint64 bytes, std::initializer_list<ByteUnit> steps, QStringView separator)
{
    // Zero and negative counts skip the steps and always read as bytes.
    if (bytes <= 0)
        return QStringLiteral("0") + separator.toString() + QStringLiteral("B");
    const ByteAmount amount = bytesAmount(bytes, steps);
    return amount.number + separator.toString() + amount.unit;
}

std::optional<qint64> NumberFormat::scaledFromDecimalText(const QString &text, int scale)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // A sign is accepted only once, as the first character; any later sign reaches the character
    // loop and rejects the text.
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    QString intPart;
    QString fracPart;
    bool seenPoint = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Only the first '.' is accepted; a second one, or any other character, inner spaces
        // included, rejects the text.
        if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (seenPoint ? fracPart : intPart).append(c);
        } else {
            return std::nullopt;
        }
    }
    // A lone sign or point has no digits and is rejected, while "5." and ".5" are accepted.
    if (intPart.isEmpty() && fracPart.isEmpty())
        return std::nullopt;

    scale = qMax(0, scale);
    // Integer and fraction digits are joined into one integer text with exactly scale fraction
    // digits, padded with zeros or cut: "2.345" at scale 2 gives "234", the cut '5' sets roundUp,
    // and carry makes it "235".
    QString kept = intPart + fracPart.left(scale).leftJustified(scale, QLatin1Char('0'));
    const bool roundUp = fracPart.size() > scale && fracPart[scale] >= QLatin1Char('5');
    if (roundUp)
        carry(kept);
    // Leading zeros are dropped and at least one digit is kept, so "0050" becomes "50".
    while (kept.size() > 1 && kept.startsWith(QLatin1Char('0')))
        kept.remove(0, 1);
    // Empty only for a text like ".4" at scale 0, which reads as 0.
    if (kept.isEmpty())
        kept = QStringLiteral("0");
    bool ok = false;
    // toLongLong fails when the digits exceed what a qint64 holds, and that becomes nullopt.
    const qint64 value = kept.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}
