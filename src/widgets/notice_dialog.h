#pragma once

#include "models/notice.h"
#include "platform/async/one_shot.h"

#include <QFrame>
#include <QString>
#include <QVariant>

#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;

// The panel's announcement in a dialog only its own buttons close: the badge
// "公告", the title and a close icon, a divider, the content turned from
// HTML into plain text (left out when nothing is left of it) and
// "我知道了". At most 520 x 640, 28 from the window's sides and 52 from top
// and bottom, over a black barrier at 45 % and a blur of what lies behind.
// Either button closes the dialog and then runs `onDismiss`, exactly once.
// The result completes once the dialog has closed.
OneShot<QVariant> showNoticeDialog(QWidget *context, const Notice &notice, std::function<void()> onDismiss);

// The announcement's surface: what lies behind it, blurred, under the
// theme's surface colour at 90 % (dark) or 95 % (light), with corners of
// radius 24 and a faint border.
class _DialogSurface : public QFrame {
public:
    _DialogSurface(bool dark, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};

class _NoticeDialog : public _DialogSurface {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 520;
    static constexpr int kMaxHeight = 640;
    static constexpr int kSideGap = 28;
    static constexpr int kTopGap = 52;
    static constexpr int kRadius = 24;
    static constexpr int kButtonHeight = 46;

    _NoticeDialog(const Notice &notice, std::function<void()> onClose, QWidget *parent = nullptr);

    // HTML to plain text in a fixed series of replacements (line breaks,
    // list items, paragraphs, other tags, six entities, blank runs, trim).
    static QString _stripHtml(const QString &html);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QToolButton *closeButton() const { return m_close; }
    QPushButton *okButton() const { return m_ok; }
    QTextEdit *body() const { return m_body; } // null when the content strips to nothing
    QString titleText() const;

private:
    std::function<void()> m_onClose;
    QLabel *m_title;
    QToolButton *m_close;
    QTextEdit *m_body = nullptr;
    QPushButton *m_ok;
};
