/*
 * Draws a live upload and download chart card. _SpeedChartCard::setRates records rate changes with
 * their times, and each SecondBeat beat makes sampleAt turn them into one sample, kept in a window
 * of at most kMaxSamples. _SpeedPainter scales both series to the largest rate of either
 * direction, smooths them with Catmull-Rom curves, and paints download as a green filled area and
 * upload as a blue line. The chart widget has no paint code of its own: the card's event filter
 * paints it, and append repaints it only when samePicture says the picture changed.
 */
#include "pages/home/speed_chart.h"

#include "pages/home/home_format.h"
#include "widgets/second_beat.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"
#include "widgets/ticker_label.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// A sample's first value is the download rate and its second the upload rate, as setRates builds
// them; both series share one maximum so their heights compare. Fewer than two samples, or all
// zeros, give no points.
QList<QPointF> _SpeedPainter::points(const QList<SpeedSample> &samples, const QSizeF &size, bool download)
{
    const qsizetype n = samples.size();
    qint64 max = 0;
    for (const SpeedSample &s : samples)
        max = std::max({max, s.first, s.second});
    QList<QPointF> out;
    if (n <= 1 || max == 0)
        return out;
    const double w = size.width();
    const double h = size.height();
    for (qsizetype i = 0; i < n; ++i) {
        const double v = double(download ? samples[i].first : samples[i].second);
        // The points are spread evenly: n = 3 over w = 300 gives x = 0, 150 and 300.
        const double x = double(i) / double(n - 1) * w;
        // Zero sits at 92 % of the height and the maximum at 12 %; with h = 62, zero is at 57.04
        // and the maximum at 7.44.
        const double y = std::clamp(0.92 * h - (v / double(max)) * 0.8 * h, 0.0, h);
        out << QPointF(x, y);
    }
    return out;
}

// Each segment is a cubic Bezier with control points p1 + (p2 - p0) / 6 and p2 - (p3 - p1) / 6,
// the Catmull-Rom form, so the curve passes through every point; the end points stand in for their
// missing neighbours. A single point gives only a moveTo.
QPainterPath _SpeedPainter::_catmullRomPath(const QList<QPointF> &pts)
{
    QPainterPath path;
    if (pts.isEmpty())
        return path;
    path.moveTo(pts.first());
    const qsizetype n = pts.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF p0 = pts[i == 0 ? 0 : i - 1];
        const QPointF p1 = pts[i];
        const QPointF p2 = pts[i + 1];
        const QPointF p3 = i + 2 == n ? p2 : pts[i + 2];
        path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
    }
    return path;
}

// Two lists draw the same picture when they are equal, when both have at most one sample (nothing
// is drawn), or when both have more than one sample and all are zero (the same flat line, whatever
// the count).
bool _SpeedPainter::samePicture(const QList<SpeedSample> &a, const QList<SpeedSample> &b)
{
    if (a == b || (a.size() <= 1 && b.size() <= 1))
        return true;
    const auto zero = [](const QList<SpeedSample> &l) {
        return l.size() > 1 &&
               std::all_of(l.begin(), l.end(), [](const SpeedSample &s) { return s == SpeedSample(0, 0); });
    };
    return zero(a) && zero(b);
}

void _SpeedPainter::paint(QPainter &canvas, const QSizeF &size) const
{
    // One sample or none draws nothing, matching the samePicture case.
    if (m_samples.size() <= 1)
        return;
    canvas.setRenderHint(QPainter::Antialiasing);
    const QList<QPointF> down = points(m_samples, size, true);
    if (down.isEmpty()) { // every sample is zero
        QColor c = StatusColors::green();
        c.setAlphaF(0.15);
        canvas.setPen(QPen(c, 1));
        // The flat line sits at 92 %, the level that zero has in points().
        canvas.drawLine(QPointF(0, 0.92 * size.height()), QPointF(size.width(), 0.92 * size.height()));
        return;
    }
    _drawArea(canvas, size, down);
    _drawLine(canvas, points(m_samples, size, false));
}

void _SpeedPainter::_drawArea(QPainter &canvas, const QSizeF &size, const QList<QPointF> &pts) const
{
    const QPainterPath line = _catmullRomPath(pts);
    // The area is the download curve closed down to the bottom corners, filled with a gradient
    // from 28 % green at the top to 1 % at the bottom.
    QPainterPath area = line;
    area.lineTo(size.width(), size.height());
    area.lineTo(0, size.height());
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, size.height());
    QColor top = StatusColors::green();
    top.setAlphaF(0.28);
    QColor bottom = StatusColors::green();
    bottom.setAlphaF(0.01);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    canvas.fillPath(area, fill);
    QPen pen(StatusColors::green(), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    canvas.strokePath(line, pen);
}

void _SpeedPainter::_drawLine(QPainter &canvas, const QList<QPointF> &pts) const
{
    QColor blue = StatusColors::blue();
    blue.setAlphaF(0.65);
    QPen pen(blue, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    canvas.strokePath(_catmullRomPath(pts), pen);
}

_SpeedChartCard::_SpeedChartCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("speedChartCard"));
    setAttribute(Qt::WA_StyledBackground);
    QColor tint = Theme::scheme().surfaceVariant;
    tint.setAlphaF(0.5);
    setStyleSheet(QStringLiteral("#speedChartCard { background: %1; border-radius: %2px; }")
                      .arg(tint.name(QColor::HexArgb))
                      .arg(kCornerRadius));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 0, 14, 0);
    auto coloured = [this](const QColor &c) {
        auto *l = new TickerLabel(this);
        l->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(c.name()));
        return l;
    };
    m_downText = coloured(StatusColors::green());
    m_upText = coloured(StatusColors::blue());
    m_upText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_downText);
    header->addStretch(1);
    header->addWidget(m_upText);
    column->addLayout(header);
    m_chart = new QWidget(this);
    // The chart's fixed height, 62 px, is the h that points() scales to.
    m_chart->setFixedHeight(62);
    // The card filters the chart's events, so eventFilter does the chart's painting.
    m_chart->installEventFilter(this);
    column->addWidget(m_chart);

    // The first sample is taken at once, before the beat exists, so the chart starts from the
    // current rates and drops any queued changes.
    _sample();
    m_beat = new SecondBeat(this);
    connect(m_beat, &SecondBeat::beat, this, &_SpeedChartCard::sampleAt);
    // Fills both header texts.
    setRates(0, 0);
}

void _SpeedChartCard::setRates(qint64 uploadRate, qint64 downloadRate)
{
    // The picture is of the samples: a new rate shows in it at the next one.
    const SpeedSample rates(downloadRate, uploadRate);
    // Only a real change is queued, stamped with the current time; sampleAt applies it at the
    // first beat at or after that time.
    if (rates != SpeedSample(m_download, m_upload)) {
        m_changes.append({QDateTime::currentMSecsSinceEpoch(), rates});
        // Long hidden: only the changes the latest samples can use are kept.
        while (m_changes.size() > 2 * kMaxSamples)
            m_sampled = m_changes.takeFirst().rates;
    }
    m_upload = uploadRate;
    m_download = downloadRate;
    m_downText->showText(QStringLiteral("↓ 下载 ") + HomeFormat::rate(downloadRate));
    m_upText->showText(QStringLiteral("↑ 上传 ") + HomeFormat::rate(uploadRate));
}

QString _SpeedChartCard::downloadText() const { return m_downText->text(); }

QString _SpeedChartCard::uploadText() const { return m_upText->text(); }

void _SpeedChartCard::_sample()
{
    // Pending changes are dropped, and the current rates are sampled directly.
    m_changes.clear();
    m_sampled = {m_download, m_upload};
    append(m_sampled);
}

// The sample of a beat at `atMs`: the rates in effect then.
void _SpeedChartCard::sampleAt(qint64 atMs)
{
    // Every change at or before the beat is applied in order, so the last one wins; later changes
    // wait for later beats, and a beat with no changes repeats the previous rate.
    while (!m_changes.isEmpty() && m_changes.first().atMs <= atMs)
        m_sampled = m_changes.takeFirst().rates;
    append(m_sampled);
}

void _SpeedChartCard::append(const SpeedSample &sample)
{
    // The old window is kept so samePicture can compare it with the new one; the window holds at
    // most kMaxSamples, dropping the oldest.
    const QList<SpeedSample> before = _samples;
    _samples.append(sample);
    if (_samples.size() > kMaxSamples)
        _samples.removeFirst();
    if (m_chart && !_SpeedPainter::samePicture(before, _samples))
        m_chart->update();
}

bool _SpeedChartCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chart && event->type() == QEvent::Paint) {
        QPainter p(m_chart);
        p.setRenderHint(QPainter::Antialiasing);
        // The chart runs to the card's edge, so its lower corners follow the card's.
        const QSizeF size(m_chart->size());
        QPainterPath clip;
        // The rounded rectangle starts kCornerRadius above the chart, so only its lower corners
        // are rounded.
        clip.addRoundedRect(QRectF(0, -kCornerRadius, size.width(), size.height() + kCornerRadius), kCornerRadius,
                            kCornerRadius);
        p.setClipPath(clip);
        _SpeedPainter(_samples).paint(p, size);
        // Returning true stops the chart's own paint handling, since the filter has painted it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
