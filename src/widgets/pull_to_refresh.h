#pragma once

#include <QObject>

#include <functional>

class QAbstractScrollArea;

// The pull-to-refresh gesture of a desktop: scrolling up (wheel or touchpad)
// while the list already stands at its top. Once the pull adds up to three
// wheel notches the action runs; scrolling elsewhere starts the count again.
// The list can always be pulled, also when it is too short to scroll.
//
//     PullToRefresh::attach(m_scroll, [this] { _load(); });
class PullToRefresh : public QObject {
public:
    static constexpr int kPullDelta = 360; // eighths of a degree: three notches

    static PullToRefresh *attach(QAbstractScrollArea *area, std::function<void()> action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PullToRefresh(QAbstractScrollArea *area, std::function<void()> action);

    QAbstractScrollArea *m_area;
    std::function<void()> m_action;
    int m_pull = 0;
};
