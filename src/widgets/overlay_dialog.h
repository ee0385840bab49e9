#pragma once

#include "widgets/modal_layer.h"

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class QPushButton;

// How an overlay dialog looks and goes; the defaults are the plain dialog.
struct OverlayOptions {
    QColor barrier = QColor(0, 0, 0, 138);       // black at 54 %
    bool dismissible = true;                     // the backdrop and Escape close it
    QSize maxSize = QSize(440, 16777215);        // the card's largest size
    QMargins margins = QMargins(24, 24, 24, 24); // least room to the window's edges
    bool card = true;                            // the content on the theme's surface card; false: it paints its own
    int cornerRadius = 24;                       // of the soft shadow under the card
    double blurSigma = 0;                        // > 0: backdrop() holds what lies behind, blurred
    // With card false and a blur: the content paints its own card (within
    // cornerRadius of its corners) over backdrop(), so nothing live shows
    // through it.
    bool contentOverBackdrop = false;
};

// A modal dialog drawn inside the window: a card in the middle over a dimmed
// backdrop, as tall as its content wants (height for width where the
// content has one) within the room the options leave; Tab stays among its
// controls. A tap on the backdrop or Escape closes it with no result (an
// invalid QVariant) unless it is not dismissible; the content closes it with
// a result through OverlayDialog::of(this)->close(value).
//
//     const std::optional<int> answer = co_await OverlayDialog::ask(
//         this, QStringLiteral("确认导入"), text, {QStringLiteral("取消"), QStringLiteral("导入")});
//     if (!guard || answer != 1) co_return;
class OverlayDialog : public ModalLayer {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;

    static OverlayDialog *open(QWidget *from, QWidget *content, OverlayOptions options = {});
    static QCoro::Task<QVariant> exec(QWidget *from, QWidget *content);
    static OverlayDialog *of(QWidget *inside);

    // A titled text (scrolling when long) with buttons in a row at the right;
    // the last button is the filled one, unless it is the one at `danger`,
    // which is written in the error colour (a sign-out, a deletion). Resumes
    // with the index of the button pressed, none when closed otherwise.
    static QCoro::Task<std::optional<int>> ask(QWidget *from, QString title, QString text, QStringList buttons,
                                               int danger = -1);
    // The same dialog, shown without waiting; `ask` is this plus the wait.
    static OverlayDialog *openMessage(QWidget *from, const QString &title, const QString &text,
                                      const QStringList &buttons, int danger = -1);

    QWidget *content() const { return m_content; }
    QWidget *card() const { return m_card; }
    const OverlayOptions &options() const { return m_options; }
    // What the window showed behind the dialog when it opened (and after
    // each resize), blurred, in the dialog's coordinates; null without blur.
    const QPixmap &backdrop() const { return m_backdrop; }
    // Places the card again (content whose height changed calls this).
    void relayout();
    // The buttons of a message dialog, in order.
    QList<QPushButton *> buttons() const;
    QString titleText() const;
    QString bodyText() const;
    // The card without its rounded corners, when it hides what lies beneath.
    QRegion hiddenBeneath() const override;

protected:
    void windowResized() override;
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    OverlayDialog(QWidget *window, QWidget *content, OverlayOptions options);
    void grabBackdrop();

    OverlayOptions m_options;
    QPointer<QWidget> m_content;
    QWidget *m_card;
    QPixmap m_backdrop;
};
