/*
 * Maps a node's name to a flag, a region code and display texts by looking it up in three fixed
 * tables, and formats latency and rate. Each table is a list of rows tried in order, so the first
 * row with any keyword found in the name wins. firstHit returns an empty string when no row
 * matches, and each public function turns that into its own fallback. The tables are
 * function-local statics built on first use, and the sheet's table holds more rows than the bar's.
 */
#include "pages/home/node_labels.h"

#include "platform/format/number_format.h"
#include "widgets/status_colors.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// One table entry: the text returned and the keywords, any one of which selects it.
struct Row {
    const char *result;
    QStringList keywords;
};

// Matching is a case-sensitive substring test, so "HK" matches "HK-01" but not "hk-01". Row order
// breaks ties: a name holding both "JP" and "US" gets the JP row because that row comes first.
QString firstHit(const std::vector<Row> &rows, const QString &name)
{
    for (const Row &row : rows) {
        for (const QString &k : row.keywords) {
            if (name.contains(k, Qt::CaseSensitive))
                return QString::fromUtf8(row.result);
        }
    }
    // The empty result is how callers detect a miss.
    return {};
}

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

const std::vector<Row> &barFlags()
{
    static const std::vector<Row> rows = {
        {"🇭🇰", words({"香港", "HK"})},     {"🇹🇼", words({"台湾", "TW"})},
        {"🇯🇵", words({"日本", "JP"})},     {"🇸🇬", words({"新加坡", "SG"})},
        {"🇰🇷", words({"韩国", "KR"})},     {"🇺🇸", words({"美国", "US", "洛杉矶", "纽约", "波特兰"})},
        {"🇬🇧", words({"英国", "UK"})},     {"🇩🇪", words({"德国", "DE"})},
        {"🇫🇷", words({"法国", "FR"})},     {"🇳🇱", words({"荷兰", "NL"})},
        {"🇦🇺", words({"澳大利亚", "AU"})}, {"🇨🇦", words({"加拿大", "CA"})},
    };
    return rows;
}

const std::vector<Row> &sheetFlags()
{
    static const std::vector<Row> rows = {
        {"🇭🇰", words({"香港", "HK"})},
        {"🇹🇼", words({"台湾", "TW"})},
        {"🇯🇵", words({"日本", "JP"})},
        {"🇸🇬", words({"新加坡", "SG"})},
        {"🇰🇷", words({"韩国", "KR"})},
        {"🇺🇸", words({"美国", "US", "洛杉矶", "纽约", "波特兰", "西雅图", "圣何塞"})},
        {"🇬🇧", words({"英国", "UK"})},
        {"🇩🇪", words({"德国", "DE"})},
        {"🇫🇷", words({"法国", "FR"})},
        {"🇳🇱", words({"荷兰", "NL"})},
        {"🇦🇺", words({"澳大利亚", "AU"})},
        {"🇨🇦", words({"加拿大", "CA"})},
        {"🇷🇺", words({"俄罗斯", "RU"})},
        {"🇹🇷", words({"土耳其", "TR"})},
        {"🇮🇳", words({"印度", "IN"})},
        {"🇧🇷", words({"巴西", "BR"})},
    };
    return rows;
}

const std::vector<Row> &regions()
{
    static const std::vector<Row> rows = {
        {"HK", words({"香港", "HK"})},     {"TW", words({"台湾", "TW"})},
        {"JP", words({"日本", "JP"})},     {"SG", words({"新加坡", "SG"})},
        {"KR", words({"韩国", "KR"})},     {"US", words({"美国", "US", "洛杉矶", "纽约", "波特兰"})},
        {"UK", words({"英国", "UK"})},     {"DE", words({"德国", "DE"})},
        {"FR", words({"法国", "FR"})},     {"NL", words({"荷兰", "NL"})},
        {"AU", words({"澳大利亚", "AU"})}, {"CA", words({"加拿大", "CA"})},
    };
    return rows;
}

// The fallback flag that barFlag and sheetFlag use when no row matches.
const QString kGlobe = QString::fromUtf8("🌐");

} // namespace

QString NodeLabels::barFlag(const QString &name)
{
    const QString hit = firstHit(barFlags(), name);
    return hit.isEmpty() ? kGlobe : hit;
}

QString NodeLabels::sheetFlag(const QString &name)
{
    const QString hit = firstHit(sheetFlags(), name);
    return hit.isEmpty() ? kGlobe : hit;
}

QString NodeLabels::regionCode(const QString &name)
{
    const QString hit = firstHit(regions(), name);
    if (!hit.isEmpty())
        return hit;
    // Fallback example: "abc" gives "AB", "x" gives "X", and an empty name gives an empty string.
    return (name.size() < 2 ? name : name.left(2)).toUpper();
}

QString NodeLabels::latencyText(std::optional<int> ms)
{
    // An empty optional means the test failed. It does not mean zero milliseconds.
    if (!ms)
        return QStringLiteral("超时");
    return QString::number(*ms) + QStringLiteral("ms");
}

QColor NodeLabels::latencyColor(std::optional<int> ms)
{
    if (!ms)
        return StatusColors::red();
    return StatusColors::forLatency(*ms);
}

int NodeLabels::calibratedLatency(qint64 elapsedMs, double divisor)
{
    // Example: 250 ms with divisor 2.5 gives 100, and 5 ms with divisor 2 gives 2.5, which rounds
    // to 3.
    const qint64 shown = NumberFormat::roundHalfAwayFromZero(double(elapsedMs) / divisor);
    // A 0 ms connect would show 0 and is raised to 1. 30000 ms over 2 gives 15000, which is cut to
    // 9999.
    return int(std::clamp<qint64>(shown, 1, 9999));
}

QString NodeLabels::rateText(const QString &rate) { return QStringLiteral("倍率 ") + rate + QStringLiteral("x"); }
