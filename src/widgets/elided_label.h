#pragma once

#include <QLabel>

// Plain text on at most `maxLines` lines, the last one cut with an ellipsis
// to the width the layout gives it; it never widens its row, so a long name
// or link cannot push the window wider. text() stays the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr, int maxLines = 1);

    // The text as drawn now, lines joined with "\n".
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList lines(int width) const;
    int m_maxLines;
};
