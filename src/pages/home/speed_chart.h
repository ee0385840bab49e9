#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <utility>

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

    const QList<SpeedSample> &samples() const { return m_samples; }

private:
    void _drawArea(QPainter &canvas, const QSizeF &size, const QList<QPointF> &points) const;
    void _drawLine(QPainter &canvas, const QList<QPointF> &points) const;

    QList<SpeedSample> m_samples;
};

// The connect card's live chart: the current rates as text and the last 40
// one-second samples. Sampling does not depend on the tunnel status.
class _SpeedChartCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 40;
    static constexpr int kCornerRadius = 14;

    explicit _SpeedChartCard(QWidget *parent = nullptr);

    // The card's inputs, given at each rebuild of the connect card.
    void setRates(qint64 uploadRate, qint64 downloadRate);
    const QList<SpeedSample> &samples() const { return _samples; }
    // Takes one sample (the timer does this once a second).
    void _sample();
    QString downloadText() const;
    QString uploadText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 m_upload = 0;
    qint64 m_download = 0;
    QList<SpeedSample> _samples;
    QTimer _timer;
    QWidget *m_chart;
    TickerLabel *m_downText;
    TickerLabel *m_upText;
};
