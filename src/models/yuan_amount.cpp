/*
 * Parses, builds and converts yuan amounts while keeping their decimal text exact. fromText checks
 * the syntax with a regex and asks fenFromYuanText whether the amount fits in fen. It then
 * rewrites the match into a canonical form, so that spellings such as "019.90" and "19.9" compare
 * equal. fromFen and fen() move between fen and text, and toJson turns the text back into a JSON
 * number.
 */
#include "models/yuan_amount.h"

#include "models/panel_values.h"

#include <QRegularExpression>

std::optional<YuanAmount> YuanAmount::fromText(const QString &input)
{
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QString text = input.trimmed();
    const QRegularExpressionMatch m = number.match(text);
    // The groups are 1 sign, 2 integer digits, 3 fraction digits and 4 exponent. A digit is
    // required before or after the point, so "", "-" and "." are rejected, while "5." and ".5"
    // pass.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return std::nullopt;
    // Must also be within what fen can hold.
    if (!fenFromYuanText(text))
        return std::nullopt;
    QString intPart = m.captured(2);
    QString fracPart = m.captured(3);
    // Example: "-007.50e0" gives integer part "7" and fraction "5"; the zero exponent is dropped,
    // giving "-7.5".
    while (intPart.size() > 1 && intPart.startsWith(QLatin1Char('0')))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    while (fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    QString canonical = intPart;
    if (!fracPart.isEmpty())
        canonical += QLatin1Char('.') + fracPart;
    if (!m.captured(4).isEmpty()) {
        const qint64 exp = m.captured(4).toLongLong();
        // The exponent is kept in the text, not applied, so "1e2" stays "1e2" and "+05" becomes 5.
        // Zero with any exponent becomes plain "0".
        if (exp != 0 && canonical != QLatin1String("0"))
            canonical += QLatin1Char('e') + QString::number(exp);
    }
    const bool zero = canonical == QLatin1String("0");
    // A negative zero such as "-0.00" becomes "0", and a leading plus is dropped.
    if (m.captured(1) == QLatin1String("-") && !zero)
        canonical.prepend(QLatin1Char('-'));
    YuanAmount a;
    a.m_text = canonical;
    return a;
}

YuanAmount YuanAmount::fromFen(std::int64_t fen)
{
    const bool negative = fen < 0;
    // Negating in unsigned arithmetic keeps the most negative int64 well defined.
    const std::uint64_t abs = negative ? std::uint64_t(0) - std::uint64_t(fen) : std::uint64_t(fen);
    QString text = QString::number(abs / 100);
    const std::uint64_t cents = abs % 100;
    if (cents != 0) {
        // Two-digit cents lose a trailing zero: 1950 fen gives "19.5", 1905 gives "19.05", and
        // 1900 gives "19".
        QString frac = QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
        if (frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
        text += QLatin1Char('.') + frac;
    }
    if (negative)
        text.prepend(QLatin1Char('-'));
    YuanAmount a;
    a.m_text = text;
    return a;
}

YuanAmount YuanAmount::fromJsonValue(const Json &value)
{
    QString text;
    if (value.is_string())
        text = toQString(value);
    else if (value.is_number())
        text = QString::fromStdString(value.dump());
    else
        return {};
    // Null, booleans, arrays, objects and text that is not a valid amount all give zero.
    return fromText(text).value_or(YuanAmount());
}

// Rounding to fen is done on the text by fenFromYuanText, and the result is 0 if it yields
// nothing.
std::int64_t YuanAmount::fen() const { return fenFromYuanText(m_text).value_or(0); }

Json YuanAmount::toJson() const
{
    // The canonical text is JSON number syntax; the library writes a real
    // back with the shortest digits that read as the same value, which are
    // these digits for every amount a panel deals in.
    return Json::parse(m_text.toStdString());
}
