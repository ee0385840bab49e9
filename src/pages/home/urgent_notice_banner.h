#pragma once

#include "models/tg_notice.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

class ClampedLabel;
class Container;
class QLabel;
class QToolButton;

// The strip at the top of the home column for the first unread maintenance
// notice; it takes no room while there is none. A tap marks the notice read
// and opens it; the cross only marks it read, so the next urgent unread
// notice takes its place.
class UrgentNoticeBanner : public QWidget {
    Q_OBJECT
public:
    explicit UrgentNoticeBanner(Container &container, QWidget *parent = nullptr);

    std::optional<TgNotice> shown() const { return m_notice; }
    class _UrgentBannerTile *tile() const { return m_tile; }

private:
    void present(const std::optional<TgNotice> &notice);

    Container &m_container;
    std::optional<TgNotice> m_notice;
    class _UrgentBannerTile *m_tile = nullptr;
};

class _UrgentBannerTile : public QFrame {
    Q_OBJECT
public:
    _UrgentBannerTile(const TgNotice &notice, std::function<void()> onOpen, std::function<void()> onClose,
                      QWidget *parent = nullptr);

    QString headline() const;
    QToolButton *closeButton() const { return m_close; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onOpen;
    ClampedLabel *m_text;
    QToolButton *m_close;
};
