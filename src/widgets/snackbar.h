#pragma once

#include <QFrame>
#include <QQueue>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

enum class SnackKind { plain, error, success };

// The notification at the bottom of the window. It belongs to the top-level
// window, not to the page that raised it, so it stays up after that page
// closes. Its text is plain text, never markup. Notifications raised while a
// timed one is shown wait their turn; one that stays until the user closes
// it gives way to the next at once, so nothing waits behind it.
//
//     Snackbar::show(this, QStringLiteral("签到成功"));
//     Snackbar::show(this, message, SnackKind::error);
//     Snackbar::show(this, QStringLiteral("网络不可用，使用上次同步数据"), SnackKind::plain, 2000);
class Snackbar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 4000;

    static void show(QWidget *from, const QString &text, SnackKind kind = SnackKind::plain,
                     int durationMs = kDefaultDurationMs);
    // A notification with an action button that stays until the user uses
    // the action (which then runs), closes it with its close button, or a
    // newer notification takes its place.
    static void showWithAction(QWidget *from, const QString &text, const QString &actionLabel,
                               std::function<void()> action);
    // The window's notification host, or nullptr when it never showed one.
    static Snackbar *of(QWidget *from);

    QString currentText() const;
    SnackKind currentKind() const { return m_current.kind; }
    int currentDurationMs() const { return m_current.durationMs; }
    bool isShowing() const { return m_showing; }
    // The shown notification's action and close buttons (hidden when it has none).
    QPushButton *actionButton() const { return m_action; }
    QPushButton *closeButton() const { return m_close; }
    int queuedCount() const { return int(m_queue.size()); }

Q_SIGNALS:
    void shown(const QString &text);
    void finished(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QString text;
        SnackKind kind = SnackKind::plain;
        int durationMs = kDefaultDurationMs; // 0: until dismissed
        QString actionLabel;
        std::function<void()> action;
    };
    explicit Snackbar(QWidget *window);
    void enqueue(const Entry &entry);
    void showNext();
    void place();
    void applyColours();
    void dismiss();

    QLabel *m_label;
    QPushButton *m_action;
    QPushButton *m_close;
    QTimer m_timer;
    QQueue<Entry> m_queue;
    Entry m_current;
    bool m_showing = false;
};
