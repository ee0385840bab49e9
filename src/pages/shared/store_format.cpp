/*
 * Holds static formatting and parsing helpers for the store screens: money, traffic quotas, plan
 * names and their leading emoji, and the feature list in plan content. It derives card tags from
 * that list. It also works out priced periods, coupon amounts, and per-period savings with best
 * and recommended picks. None of the helpers keeps any state.
 */
#include "pages/shared/store_format.h"

#include "platform/format/display_name.h"
#include "platform/format/number_format.h"
#include "platform/json/json.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// These are binary units: a GiB is 2^30 bytes and a TiB is 2^40 bytes.
const qint64 kGiB = qint64(1) << 30;
const qint64 kTiB = qint64(1) << 40;

// The variation selector FE0F and the joiner 200D count as icon code points, so multi-code-point
// emoji stay whole.
bool isIconEmoji(char32_t cp) { return cp > 0x1F000 || (cp >= 0x2600 && cp <= 0x27FF) || cp == 0xFE0F || cp == 0x200D; }

QString textForm(const Json &v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return toQString(v);
    // Non-string values keep their JSON text; for example, the number 5 becomes "5".
    return QString::fromUtf8(dumpJson(v));
}

} // namespace

QString StoreFormat::fmtCents(qint64 fen) { return NumberFormat::yuanWithSign(fen); }

QString StoreFormat::fmtTraffic(qint64 bytes)
{
    // Zero or a negative value means unlimited.
    if (bytes < 1)
        return QStringLiteral("不限流量");
    if (bytes >= kTiB)
        return NumberFormat::fixed(bytes, kTiB, 1) + QStringLiteral(" TB/月");
    // Whole GiB amounts print as integers, so 2^31 bytes gives "2 GB/月"; other amounts use one
    // decimal.
    if (bytes % kGiB == 0)
        return QString::number(bytes / kGiB) + QStringLiteral(" GB/月");
    return NumberFormat::fixed(bytes, kGiB, 1) + QStringLiteral(" GB/月");
}

QString StoreFormat::checkoutTraffic(qint64 g)
{
    if (g < 1)
        return QStringLiteral("不限");
    // `g` is in GB; from 1024 GB up, the value is shown in TB with two decimals.
    if (g > 1023)
        return NumberFormat::fixed(g, 1024, 2) + QStringLiteral(" TB");
    return QString::number(g) + QStringLiteral(" GB");
}

QString StoreFormat::cleanPlanName(const QString &name)
{
    static const QRegularExpression emoji(
        QStringLiteral("[\\x{1F000}-\\x{1FFFF}\\x{2600}-\\x{27FF}\\x{FE00}-\\x{FEFF}\\x{200D}]+"));
    QString cleaned = DisplayName::clean(name);
    cleaned.replace(emoji, QString());
    return cleaned.trimmed();
}

QString StoreFormat::planIconRun(const QString &name)
{
    QList<char32_t> run;
    // Non-icon characters before the first icon are skipped, and the run ends at the first
    // non-icon after it; "A🔥✨ B" gives "🔥✨".
    for (char32_t cp : name.toUcs4()) {
        if (isIconEmoji(cp))
            run << cp;
        else if (!run.isEmpty())
            break;
    }
    return QString::fromUcs4(run.constData(), run.size());
}

std::optional<QList<PlanFeature>> StoreFormat::parseFeatures(const QString &content)
{
    if (content.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    while (i < content.size() && content.at(i).isSpace())
        ++i;
    // Only content whose first non-space character is '[' is tried as JSON, so plain-text
    // descriptions never reach the parser.
    if (i >= content.size() || content.at(i) != QLatin1Char('['))
        return std::nullopt;
    Json list;
    try {
        list = parseJson(content.toUtf8());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!list.is_array())
        return std::nullopt;
    QList<PlanFeature> features;
    for (const Json &element : list) {
        // A single non-object element rejects the whole list, and the caller then treats the
        // content as plain text.
        if (!element.is_object())
            return std::nullopt;
        PlanFeature f;
        f.text = element.contains("feature") ? textForm(element.at("feature")) : QString();
        // Support is true only for a JSON boolean true; a missing key or any other type counts as
        // false.
        f.supported =
            element.contains("support") && element.at("support").is_boolean() && element.at("support").get<bool>();
        if (!f.text.isEmpty())
            features << f;
    }
    return features;
}

PlanCardInfo StoreFormat::cardInfo(const QString &content)
{
    PlanCardInfo info;
    const QChar colon(0xFF1A); // full-width; an ASCII colon does not count
    const std::optional<QList<PlanFeature>> features = parseFeatures(content);
    if (!features) {
        // For plain content, the first line becomes the description.
        if (!content.isEmpty())
            info.description = content.section(QLatin1Char('\n'), 0, 0);
        return info;
    }
    for (const PlanFeature &f : *features) {
        const qsizetype at = f.text.indexOf(colon);
        if (at < 0) {
            // The first feature without a full-width colon becomes the description, and later ones
            // are ignored.
            if (!info.description)
                info.description = f.text;
            continue;
        }
        const QString key = f.text.left(at);
        const QString value = f.text.mid(at + 1).trimmed();
        // The first match wins; "节点数量：12个" gives the node tag "12节点".
        if (key.contains(QStringLiteral("节点数量")) && !info.nodeTag)
            info.nodeTag = QString(value).remove(QStringLiteral("个")) + QStringLiteral("节点");
        if (key.contains(QStringLiteral("会员等级")) && !info.levelTag)
            info.levelTag = value.toUpper();
    }
    return info;
}

QList<SubscriptionPeriod> StoreFormat::pricedPeriods(const Plan &plan)
{
    QList<SubscriptionPeriod> periods;
    for (SubscriptionPeriod p : SubscriptionPeriods::all())
        if (plan.priceOf(p))
            periods << p;
    return periods;
}

std::optional<SubscriptionPeriod> StoreFormat::firstPricedPeriod(const Plan &plan)
{
    const QList<SubscriptionPeriod> periods = pricedPeriods(plan);
    if (periods.isEmpty())
        return std::nullopt;
    return periods.first();
}

qint64 StoreFormat::amountDue(qint64 fullPrice, std::optional<qint64> couponValue)
{
    if (!couponValue)
        return fullPrice;
    // A coupon above the price gives 0: 1000 fen with a 1500 coupon gives 0. A negative price also
    // gives 0.
    return std::clamp<qint64>(fullPrice - *couponValue, 0, std::max<qint64>(0, fullPrice));
}

std::optional<double> StoreFormat::saving(const Plan &plan, SubscriptionPeriod period)
{
    const std::optional<qint64> m = plan.monthPrice;
    const std::optional<qint64> price = plan.priceOf(period);
    const int months = SubscriptionPeriods::months(period);
    // Monthly periods, one-month periods and plans without a positive month price have no saving.
    if (!m || *m <= 0 || !price || period == SubscriptionPeriod::monthly || months <= 1)
        return std::nullopt;
    // With a month price of 1000 and a 3-month price of 2700, the saving is (1 − 2700/3/1000) ×
    // 100 = 10.
    const double s = (1.0 - double(*price) / double(months) / double(*m)) * 100.0;
    // This test also rejects NaN along with zero and negative savings.
    if (!(s > 0))
        return std::nullopt;
    return s;
}

PlanSavings StoreFormat::rankSavings(const Plan &plan)
{
    QList<QPair<SubscriptionPeriod, double>> kept;
    for (SubscriptionPeriod p : pricedPeriods(plan))
        if (const std::optional<double> s = saving(plan, p))
            kept << qMakePair(p, *s);
    // The stable sort keeps the period order of SubscriptionPeriods::all() among equal savings.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    PlanSavings out;
    if (!kept.isEmpty())
        out.best = kept.at(0).first;
    // The second-best period is recommended only when its saving exceeds 4 percent.
    if (kept.size() > 1 && kept.at(1).second > 4)
        out.recommended = kept.at(1).first;
    return out;
}

QString StoreFormat::perMonthText(qint64 price, int months, std::optional<double> saving)
{
    // Dividing by months × 100 turns a price in fen into yuan per month.
    QString text = QStringLiteral("¥") + NumberFormat::fixed(price, qint64(months) * 100, 2) + QStringLiteral("/月");
    if (saving)
        text += QStringLiteral("  省") + QString::number(qint64(std::floor(*saving + 0.5))) + QStringLiteral("%");
    return text;
}
