/*
 * Converts the panel's loose values. Yuan amounts become integer fen by moving the decimal point
 * within the digit string, date texts become Unix seconds through Qt's ISO parser, and optional
 * fields are read with strict kind checks.
 */
#include "models/panel_values.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <limits>

std::optional<std::int64_t> fenFromYuanText(const QString &input)
{
    // Captures the sign, integer digits, fraction digits and exponent. Both digit groups may be
    // empty, so "." or "-e5" match here and are refused just below.
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QString text = input.trimmed();
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool negative = m.captured(1) == QLatin1String("-");
    QString intPart = m.captured(2);
    QString fracPart = m.captured(3);
    if (intPart.isEmpty() && fracPart.isEmpty())
        return std::nullopt;
    bool expOk = true;
    // A non-empty exponent that does not fit a long long sets expOk false and is refused.
    const qint64 exp = m.captured(4).isEmpty() ? 0 : m.captured(4).toLongLong(&expOk);
    if (!expOk || exp > 40 || exp < -400)
        return std::nullopt; // far out of any amount a panel sends

    // All digits as one decimal string with the point after `pointPos` digits;
    // fen means the point moves two places further right.
    QString digits = intPart + fracPart;
    // Worked example: "1.005" gives digits "1005" and pointPos 1+0+2=3, so whole is "100", the
    // first dropped digit is '5', and the result is 101. Worked example: "2.5e-2" gives digits
    // "25" and pointPos 1-2+2=1, so whole is "2", the dropped digit is '5', and the result is 3.
    qint64 pointPos = intPart.size() + exp + 2;
    // Pads with zeros when the point lies past the digits: "3" gives "300" fen.
    while (pointPos > digits.size())
        digits.append(QLatin1Char('0'));
    QString whole;
    QChar firstDropped = QLatin1Char('0');
    // An amount under one fen keeps only 0. The first dropped digit exists only when pointPos is
    // exactly 0; further left, it is an implied zero.
    if (pointPos <= 0) {
        whole = QStringLiteral("0");
        if (pointPos == 0 && !digits.isEmpty())
            firstDropped = digits.at(0);
    } else {
        whole = digits.left(pointPos);
        if (pointPos < digits.size())
            firstDropped = digits.at(pointPos);
    }
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // More than 18 digits could exceed the int64 range, so such an amount gives none.
    if (whole.size() > 18)
        return std::nullopt;
    std::int64_t fen = whole.toLongLong();
    // Half away from zero: only the first dropped digit decides.
    if (firstDropped >= QLatin1Char('5'))
        ++fen;
    // The sign is applied after rounding, so "-0.005" gives -1 and "-0.004" gives 0.
    return negative ? -fen : fen;
}

std::int64_t fenFromYuanValue(const Json &value)
{
    QString text;
    if (value.is_string())
        text = toQString(value);
    else if (value.is_number())
        text = QString::fromStdString(value.dump());
    else
        return 0;
    return fenFromYuanText(text).value_or(0);
}

std::optional<std::int64_t> panelDateSeconds(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    QString iso = text->trimmed();
    // "2024-05-01 12:00:00" is the panel's usual form; ISO wants the "T".
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    // Tries the form with milliseconds first, then plain ISO.
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(iso, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    const qint64 ms = dt.toMSecsSinceEpoch();
    // Integer division truncates, so -1500 ms before the epoch gives -1, not -2.
    return ms / 1000; // toward zero, like the panel's own clients
}

std::optional<std::int64_t> optionalInt(const Json &obj, const char *key)
{
    if (!hasKey(obj, key) || obj.at(key).is_null())
        return std::nullopt;
    // The key is present and not null here, so a non-integer reaches jsonInt, which throws.
    return jsonInt(obj, key);
}

std::optional<QString> optionalString(const Json &obj, const char *key)
{
    if (!hasKey(obj, key) || obj.at(key).is_null())
        return std::nullopt;
    return jsonString(obj, key);
}
