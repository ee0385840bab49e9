#pragma once

#include "models/tg_notice.h"
#include "state/element.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class ClampedLabel;
class Container;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

// How a notice's category reads and what colour it wears, the same in the
// tiles and the detail dialog.
struct NoticeCategoryStyle {
    QString label;
    QColor colour;
    static NoticeCategoryStyle of(TgNoticeCategory category);
};

// Opens the channel notices as a bottom sheet over the window (at most 82 %
// of its height) and returns at once.
void showNoticePanel(QWidget *context, Container *container = nullptr);
// Opens one notice in a dialog that a tap outside closes.
void showNoticeDetail(QWidget *context, const TgNotice &notice);
// Marks one notice read (the read marks persist); failures are logged.
void markNoticeRead(Container &container, qint64 id);

// One notice of the panel: the unread dot, the category chip with the age,
// the title (or the whole content when it has none) and the preview, each
// in two lines at most; read tiles fade to half opacity.
class _NoticeTile : public QWidget {
    Q_OBJECT
public:
    _NoticeTile(const TgNotice &notice, bool isRead, std::function<void()> onTap, QWidget *parent = nullptr);

    void setRead(bool read);
    bool isRead() const { return m_read; }
    const TgNotice &notice() const { return m_notice; }
    QString headline() const;
    QString chipText() const;
    ClampedLabel *headlineLabel() const { return m_headline; }
    ClampedLabel *previewLabel() const { return m_preview; }
    // 1 for an unread tile, 0.5 once read (animated over 200 ms).
    double textOpacity() const;
    // The dot's visibility, 0 to 1 (fades in over 300 ms).
    double dotOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TgNotice m_notice;
    bool m_read;
    std::function<void()> m_onTap;
    QWidget *m_texts;
    QLabel *m_chip;
    ClampedLabel *m_headline;
    ClampedLabel *m_preview;
    QVariantAnimation m_readFade; // 0 unread .. 1 read
    QVariantAnimation m_dotFade;  // 0 hidden .. 1 shown
};

// The sheet: header with the unread chip, "全部已读" and close, then the
// notices by the state of the list (spinner, failure, empty, tiles).
class _NoticePanelSheet : public QWidget {
    Q_OBJECT
public:
    explicit _NoticePanelSheet(Container &container, QWidget *parent = nullptr);

    void _showDetail(const TgNotice &notice);

    QLabel *unreadChip() const { return m_chip; }
    QPushButton *markAllButton() const { return m_markAll; }
    QToolButton *closeButton() const { return m_close; }
    QList<_NoticeTile *> tiles() const { return m_tiles; }
    // "loading", "failed", "empty" or "list".
    QString bodyState() const;
    QString stateText() const;

    QSize sizeHint() const override;

private:
    void rebuildList();
    void showList();
    void updateHeader();
    void updateReadMarks();

    Container &m_container;
    QLabel *m_chip;
    QPushButton *m_markAll;
    QToolButton *m_close;
    QStackedWidget *m_body;
    QLabel *m_failedText;
    QLabel *m_emptyText;
    QScrollArea *m_scroll;
    QVBoxLayout *m_list;
    QList<_NoticeTile *> m_tiles;
    QList<TgNotice> m_shown;
    QList<Subscription> m_subscriptions;
};

// One notice in full: the category chip and age, the title (or "通知"), the
// content less its leading hashtag, selectable and scrolling, and "关闭".
class _NoticeDetailDialog : public QFrame {
    Q_OBJECT
public:
    explicit _NoticeDetailDialog(const TgNotice &notice, QWidget *parent = nullptr);

    QString titleText() const;
    QString bodyText() const;
    QPushButton *closeButton() const { return m_closeButton; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel *m_title;
    QTextEdit *m_body;
    QPushButton *m_closeButton;
    QWidget *m_header;
};
