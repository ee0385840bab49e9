#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// Wrapped text cut to at most `maxLines` lines, the last one ending in "…"
// when the text goes on; as tall as the lines it shows (height for width).
class ClampedLabel : public QWidget {
public:
    ClampedLabel(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }

    // The lines shown at `width` (the last one elided when the text is cut).
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
};
