#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <utility>

class SecondBeat;
class TickerLabel;

// One (download, upload) sample of bytes per second.
using SpeedSample = std::pair<qint64, qint64>;

// Draws the last samples as two smooth curves: download as a filled green
// area with a line, upload as a blue line.
class _SpeedPainter {
public:
    explicit _SpeedPainter(QList<SpeedSample> samples) : m_samples(std::move(samples)) {}

    void paint(QPainter &canvas, const QSizeF &size) const;

    // Sample i with value v at x = i / (n - 1) * w, y = 0.92 h - v / max * 0.8 h,
    // y kept inside [0, h]; `download` picks which half of the pair.
    static QList<QPointF> points(const QList<SpeedSample> &samples, const QSizeF &size, bool download);
    // A uniform Catmull-Rom spline through the points, as cubic Béziers.
    static QPainterPath _catmullRomPath(const QList<QPointF> &points);
    // Whether two sample lists draw the same picture (no curve below two
    // samples; the same flat line for any number of zero samples).
    static bool samePicture(const QList<SpeedSample> &a, const QList<SpeedSample> &b);

    const QList<SpeedSample> &samples() const { return m_samples; }

private:
    void _drawArea(QPainter &canvas, const QSizeF &size, const QList<QPointF> &points) const;
    void _drawLine(QPainter &canvas, const QList<QPointF> &points) const;

    QList<SpeedSample> m_samples;
};

// The connect card's live chart: the current rates as text and the last 40
// one-second samples. Sampling does not depend on the tunnel status. It
// samples on its beat, which the connect card's clock shares; while the chart
// is not shown the beat rests, and the samples it missed are taken from the
// rates' changes once it is shown again. The chart is repainted only when a
// sample changes its picture.
class _SpeedChartCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 40;
    static constexpr int kCornerRadius = 14;

    explicit _SpeedChartCard(QWidget *parent = nullptr);

    // The card's inputs, given at each change of the engine's rates.
    void setRates(qint64 uploadRate, qint64 downloadRate);
    const QList<SpeedSample> &samples() const { return _samples; }
    // Takes one sample of the rates now (the beat does this once a second).
    void _sample();
    QString downloadText() const;
    QString uploadText() const;
    // The once-a-second beat of the chart and of what ticks beside it.
    SecondBeat *beat() const { return m_beat; }
    // The chart's drawing area (repainted only when its picture changes).
    QWidget *plot() const { return m_chart; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A change of the rates not yet sampled, with its time (ms since the epoch).
    struct Change {
        qint64 atMs;
        SpeedSample rates;
    };
    void sampleAt(qint64 atMs);
    void append(const SpeedSample &sample);

    qint64 m_upload = 0;
    qint64 m_download = 0;
    // The rates the last sample took, and the changes since then.
    SpeedSample m_sampled{0, 0};
    QList<Change> m_changes;
    QList<SpeedSample> _samples;
    SecondBeat *m_beat = nullptr;
    QWidget *m_chart;
    TickerLabel *m_downText;
    TickerLabel *m_upText;
};
