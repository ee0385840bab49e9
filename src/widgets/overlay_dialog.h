#pragma once

#include "platform/async/one_shot.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QPushButton;

// A modal dialog drawn inside the window: a card in the middle over a dimmed
// backdrop. A tap on the backdrop or Escape closes it with no result (an
// invalid QVariant); the content closes it with a result through
// OverlayDialog::of(this)->close(value).
//
//     const std::optional<int> answer = co_await OverlayDialog::ask(
//         this, QStringLiteral("确认导入"), text, {QStringLiteral("取消"), QStringLiteral("导入")});
//     if (!guard || answer != 1) co_return;
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;

    static OverlayDialog *open(QWidget *from, QWidget *content);
    static QCoro::Task<QVariant> exec(QWidget *from, QWidget *content);
    static OverlayDialog *of(QWidget *inside);

    // A titled text (scrolling when long) with buttons in a row at the right;
    // the last button is the filled one. Resumes with the index of the
    // button pressed, none when closed otherwise.
    static QCoro::Task<std::optional<int>> ask(QWidget *from, QString title, QString text, QStringList buttons);
    // The same dialog, shown without waiting; `ask` is this plus the wait.
    static OverlayDialog *openMessage(QWidget *from, const QString &title, const QString &text,
                                      const QStringList &buttons);

    void close(const QVariant &result = {});
    OneShot<QVariant> result() const { return m_result; }
    QWidget *content() const { return m_content; }
    QWidget *card() const { return m_card; }
    // The buttons of a message dialog, in order.
    QList<QPushButton *> buttons() const;
    QString titleText() const;
    QString bodyText() const;

    ~OverlayDialog() override;

Q_SIGNALS:
    void closed(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OverlayDialog(QWidget *window, QWidget *content);
    void layoutCard();

    QPointer<QWidget> m_content;
    QWidget *m_card;
    OneShot<QVariant> m_result;
    bool m_closing = false;
};
