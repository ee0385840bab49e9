/*
 * Shows content in a card centred over the window as a ModalLayer. open() wraps the content in a
 * _DialogCard, records the opener for closeOpenedFrom, grabs and blurs the backdrop, places the
 * card and lays it out at once. exec() and ask() await the result as coroutines. openMessage
 * builds a title, scrolling text and a row of buttons, each closing the dialog with its own index.
 * Resizes repeat the grab and the placement, and hiddenBeneath reports the card's covering part.
 */
#include "widgets/overlay_dialog.h"

#include "widgets/action_button.h"
#include "widgets/backdrop_blur.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The card takes its own presses, so only presses on the backdrop close.
class _DialogCard : public QFrame {
public:
    _DialogCard(bool surface, QWidget *parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("overlayDialogCard"));
        const ColorScheme &cs = Theme::scheme();
        if (surface)
            setStyleSheet(
                QStringLiteral("#overlayDialogCard { background: %1; border-radius: 24px; }").arg(cs.surface.name()));
        auto *box = new QVBoxLayout(this);
        // No margins, so the card is exactly the content's size, which relayout relies on when it
        // sizes the card by the content.
        box->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

OverlayDialog::OverlayDialog(QWidget *window, QWidget *content, OverlayOptions options)
    : ModalLayer(window, options.barrier, options.dismissible), m_options(options), m_content(content)
{
    m_card = new _DialogCard(options.card, this);
    if (content)
        m_card->layout()->addWidget(content);
}

OverlayDialog *OverlayDialog::open(QWidget *from, QWidget *content, OverlayOptions options)
{
    auto *dialog = new OverlayDialog(from->window(), content, options);
    // The opener lets ModalLayer::closeOpenedFrom close this dialog when an area holding from
    // leaves.
    dialog->setOpener(from);
    dialog->grabBackdrop();
    dialog->relayout();
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    // Laid out now, so its buttons can be pressed at once.
    dialog->m_card->layout()->activate();
    return dialog;
}

QCoro::Task<QVariant> OverlayDialog::exec(QWidget *from, QWidget *content)
{
    const OneShot<QVariant> result = open(from, content)->result();
    co_return co_await result;
}

OverlayDialog *OverlayDialog::of(QWidget *inside) { return enclosing<OverlayDialog>(inside); }

OverlayDialog *OverlayDialog::openMessage(QWidget *from, const QString &title, const QString &text,
                                          const QStringList &buttons, int danger)
{
    const ColorScheme &cs = Theme::scheme();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("messageDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 20, 16);
    column->setSpacing(14);
    auto *heading = new PlainLabel(title, content);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(cs.onSurface.name()));
    column->addWidget(heading);
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new PlainLabel(text);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(cs.onSurfaceVariant.name()));
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (int i = 0; i < buttons.size(); ++i) {
        // The last button is filled unless it is the danger one, and the danger index takes the
        // theme's error colour. With {"Cancel", "Delete"} and danger 1, both are text buttons and
        // Delete is in the error colour. With danger −1, Delete is filled.
        const bool filled = i == buttons.size() - 1 && i != danger;
        auto *b = new ActionButton(filled ? ButtonLook::filled : ButtonLook::text, buttons.at(i), content,
                                   i == danger ? std::optional<QColor>(cs.error) : std::nullopt);
        row->addWidget(b);
        // The index, captured by value, becomes the result. OverlayDialog::of finds the dialog
        // from content once content sits in the card, and connecting on content drops the handler
        // along with it.
        QObject::connect(b, &QPushButton::clicked, content, [content, i] {
            if (OverlayDialog *d = OverlayDialog::of(content))
                d->close(i);
        });
    }
    column->addLayout(row);
    OverlayDialog *dialog = open(from, content);
    // As tall as the text needs, two thirds of the window at most.
    const int most = dialog->height() * 2 / 3;
    const int width = qMin(kMaxWidth, dialog->width() - 48);
    body->setFixedWidth(width - 24 - 20 - 4);
    scroll->setMinimumHeight(qMin(body->heightForWidth(body->width()), most - 130));
    dialog->relayout();
    return dialog;
}

QCoro::Task<std::optional<int>> OverlayDialog::ask(QWidget *from, QString title, QString text, QStringList buttons,
                                                   int danger)
{
    const OneShot<QVariant> result = openMessage(from, title, text, buttons, danger)->result();
    const QVariant answer = co_await result;
    // An invalid answer means the dialog closed with no result: by the barrier, by Escape, or by
    // destruction. Otherwise the answer is the pressed button's index.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toInt();
}

QList<QPushButton *> OverlayDialog::buttons() const
{
    // findChildren searches every descendant, so this returns every push button in the content,
    // which for openMessage means its ActionButtons.
    return m_content ? m_content->findChildren<QPushButton *>() : QList<QPushButton *>();
}

QString OverlayDialog::titleText() const
{
    // Found by the object name openMessage gives. Content without such a label yields an empty
    // string.
    auto *l = m_content ? m_content->findChild<QLabel *>(QStringLiteral("dialogTitle")) : nullptr;
    return l ? l->text() : QString();
}

QString OverlayDialog::bodyText() const
{
    auto *l = m_content ? m_content->findChild<QLabel *>(QStringLiteral("dialogText")) : nullptr;
    return l ? l->text() : QString();
}

void OverlayDialog::relayout()
{
    const QMargins &m = m_options.margins;
    const int roomW = qMax(0, width() - m.left() - m.right());
    const int roomH = qMax(0, height() - m.top() - m.bottom());
    const int w = qMin(m_options.maxSize.width(), roomW);
    // The card has no margins of its own, so the content's wish is the card's.
    QWidget *sized = m_content ? m_content.data() : m_card;
    const int wanted = sized->hasHeightForWidth() ? sized->heightForWidth(w) : sized->sizeHint().height();
    // The content's minimum can lift the height above what it wants, but the maximum and the room
    // still cap it. Wanting 300 with a minimum of 350 and 552 of room gives 350, while 200 of room
    // gives 200.
    const int h = std::min({m_options.maxSize.height(), roomH, qMax(wanted, sized->minimumSizeHint().height())});
    m_card->setGeometry(m.left() + (roomW - w) / 2, m.top() + (roomH - h) / 2, w, h);
    update();
}

void OverlayDialog::grabBackdrop()
{
    m_backdrop = QPixmap();
    QWidget *window = parentWidget();
    if (m_options.blurSigma <= 0 || !window || window->size().isEmpty())
        return;
    const qreal dpr = window->devicePixelRatioF();
    QImage picture(window->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(window->palette().color(QPalette::Window));
    {
        QPainter p(&picture);
        // Every other layer of the window, bottom to top, without this one.
        for (QObject *child : window->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w == this || !w->isVisible() || w->isWindow())
                continue;
            w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    m_backdrop = QPixmap::fromImage(gaussianBlurred(picture, m_options.blurSigma * dpr));
}

void OverlayDialog::windowResized()
{
    grabBackdrop();
    relayout();
}

QRegion OverlayDialog::hiddenBeneath() const
{
    // The theme's surface card (its style sheet's 24 px corners) hides what
    // lies beneath when its colour is opaque.
    const bool hides = m_options.card ? Theme::scheme().surface.alpha() == 255
                                      : m_options.contentOverBackdrop && m_content && !m_backdrop.isNull();
    // An empty region means nothing beneath counts as hidden by this dialog. That is also the
    // answer while the card is hidden.
    if (!hides || m_card->isHidden())
        return {};
    const int r = m_options.card ? 24 : m_options.cornerRadius;
    const QRect card = m_card->geometry();
    // Two bands, each inset by the corner radius on one axis, leave out the four r × r corner
    // squares. A card at (100, 50), 400 × 300, with r 24 gives x 124–475 at full height plus y
    // 74–325 at full width.
    return QRegion(card.adjusted(r, 0, -r, 0)) + QRegion(card.adjusted(0, r, 0, -r));
}

void OverlayDialog::paintEvent(QPaintEvent *event)
{
    ModalLayer::paintEvent(event);
    // A soft shadow: rings that fade outwards, a little lower than the card.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = QRectF(m_card->geometry()).translated(0, 6);
    // The twelve rings of alpha 5 overlap, so the shadow is darkest just under the card and is
    // drawn whether or not the card has a surface.
    for (int i = 1; i <= 12; ++i) {
        QPainterPath ring;
        ring.addRoundedRect(r.adjusted(-i, -i, i, i), m_options.cornerRadius + i, m_options.cornerRadius + i);
        p.fillPath(ring, QColor(0, 0, 0, 5));
    }
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    // Tab walks the dialog's controls round and round, never out of it.
    QWidget *start = focusWidget() ? focusWidget() : this;
    QWidget *w = start;
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Returns true even when no control qualifies, so focus never leaves the dialog. The guard
    // caps the walk at 1000 steps.
    return true;
}
