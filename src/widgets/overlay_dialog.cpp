#include "widgets/overlay_dialog.h"

#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The card takes its own presses, so only presses on the backdrop close.
class _DialogCard : public QFrame {
public:
    explicit _DialogCard(QWidget *parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("overlayDialogCard"));
        const ColorScheme &cs = Theme::scheme();
        setStyleSheet(QStringLiteral("#overlayDialogCard { background: %1; border-radius: 24px; }").arg(cs.surface.name()));
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

OverlayDialog::OverlayDialog(QWidget *window, QWidget *content) : QWidget(window), m_content(content)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_card = new _DialogCard(this);
    if (content)
        m_card->layout()->addWidget(content);
    window->installEventFilter(this);
    setGeometry(window->rect());
    layoutCard();
}

OverlayDialog::~OverlayDialog()
{
    m_result.deliver(QVariant());
}

OverlayDialog *OverlayDialog::open(QWidget *from, QWidget *content)
{
    auto *dialog = new OverlayDialog(from->window(), content);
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

OverlayDialog *OverlayDialog::of(QWidget *inside)
{
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(w))
            return dialog;
    }
    return nullptr;
}

OverlayDialog *OverlayDialog::openMessage(QWidget *from, const QString &title, const QString &text,
                                          const QStringList &buttons)
{
    const ColorScheme &cs = Theme::scheme();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("messageDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 20, 16);
    column->setSpacing(14);
    auto *heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(cs.onSurface.name()));
    column->addWidget(heading);
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QLabel(text);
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
        auto *b = new QPushButton(buttons.at(i), content);
        b->setCursor(Qt::PointingHandCursor);
        const bool filled = i == buttons.size() - 1;
        b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                                                 " padding: 8px 20px; font-weight: 600; }")
                                      .arg(cs.primary.name(), cs.onPrimary.name())
                                : QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px; font-weight: 600; }")
                                      .arg(cs.primary.name()));
        row->addWidget(b);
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
    dialog->layoutCard();
    return dialog;
}

QCoro::Task<std::optional<int>> OverlayDialog::ask(QWidget *from, QString title, QString text, QStringList buttons)
{
    const OneShot<QVariant> result = openMessage(from, title, text, buttons)->result();
    const QVariant answer = co_await result;
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toInt();
}

QList<QPushButton *> OverlayDialog::buttons() const
{
    return m_content ? m_content->findChildren<QPushButton *>() : QList<QPushButton *>();
}

QString OverlayDialog::titleText() const
{
    auto *l = m_content ? m_content->findChild<QLabel *>(QStringLiteral("dialogTitle")) : nullptr;
    return l ? l->text() : QString();
}

QString OverlayDialog::bodyText() const
{
    auto *l = m_content ? m_content->findChild<QLabel *>(QStringLiteral("dialogText")) : nullptr;
    return l ? l->text() : QString();
}

void OverlayDialog::close(const QVariant &result)
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    Q_EMIT closed(result);
    m_result.deliver(result);
    deleteLater();
}

void OverlayDialog::layoutCard()
{
    const int w = qMin(kMaxWidth, width() - 48);
    const int h = qMin(m_card->sizeHint().height(), height() - 48);
    m_card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    close();
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    return QWidget::eventFilter(watched, event);
}
