#pragma once

#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

// The round customer-chat button on the right edge of the main window. It
// can be dragged up and down (never horizontally) and remembers its place
// while the main shell exists; a tap runs `onTap`.
class _CrispBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 52;
    static constexpr int kRightMargin = 12;

    explicit _CrispBubble(QWidget *parent);
    std::function<void()> onTap;

    // Top edge in the parent, before clamping; none until first placed.
    std::optional<int> top() const { return m_top; }
    bool dragging() const { return m_dragging; }
    // Re-places the bubble in its parent (call on every resize of it).
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int clamp(int y) const;
    void setDragging(bool dragging);

    std::optional<int> m_top;
    bool m_dragging = false;
    bool m_pressed = false;
    qreal m_pressY = 0;
    int m_pressTop = 0;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation m_fade;
};
