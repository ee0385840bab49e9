/*
 * Shows a failure as a rounded, shadowed banner with a button that opens the full message and
 * recent logs. The banner shows only the message's first line, wrapped to at most three lines.
 * setContent stores the message and logs, and relayoutText rewraps the text on every content
 * change and resize. openDetails builds a dialog from the stored values each time it opens.
 */
#include "widgets/error_banner.h"

#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

_ErrorBanner::_ErrorBanner(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("_ErrorBanner"));
    const ColorScheme &cs = Theme::scheme();
    // Scoped by object name, so the rules style this frame and the labels inside it, not other
    // frames.
    setStyleSheet(QStringLiteral("#_ErrorBanner { background: %1; border-radius: 14px; }"
                                 "#_ErrorBanner QLabel { color: %2; background: transparent; }")
                      .arg(cs.errorContainer.name(), cs.onErrorContainer.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    m_icon = new PlainLabel(QStringLiteral("⚠"), this);
    QFont f = m_icon->font();
    f.setPixelSize(20);
    m_icon->setFont(f);
    m_text = new PlainLabel(this);
    m_text->setWordWrap(true);
    m_details = new QPushButton(QStringLiteral("详情"), this);
    m_details->setFlat(true);
    m_details->setCursor(Qt::PointingHandCursor);
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    row->addWidget(m_details, 0, Qt::AlignVCenter);
    connect(m_details, &QPushButton::clicked, this, &_ErrorBanner::openDetails);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
}

QString _ErrorBanner::firstLine(const QString &message)
{
    const qsizetype nl = message.indexOf(QLatin1Char('\n'));
    // A message with no newline is shown whole.
    return nl < 0 ? message : message.left(nl);
}

void _ErrorBanner::setContent(const QString &message, const QStringList &logs)
{
    m_message = message;
    m_logs = logs;
    relayoutText();
}

QString _ErrorBanner::shownText() const { return m_text->text(); }

void _ErrorBanner::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The label's width follows the banner's, so the wrapping is redone on every resize.
    relayoutText();
}

// Word-wraps the first line into at most three lines and ends the third with
// an ellipsis when more would follow.
void _ErrorBanner::relayoutText()
{
    const QString line = firstLine(m_message);
    // At least 40 pixels, so a label not yet laid out (width 0) still wraps into lines.
    const int width = qMax(40, m_text->width());
    QTextLayout layout(line, m_text->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        // Two lines are kept and the third takes the rest; elidedText adds the ellipsis only when
        // the rest is wider than the label.
        if (lines.size() == 2) {
            const QString rest = line.mid(l.textStart());
            lines << m_text->fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << line.mid(l.textStart(), l.textLength());
    }
    layout.endLayout();
    m_text->setText(lines.join(QString()));
}

void _ErrorBanner::openDetails()
{
    // A second click while the dialog is showing does nothing.
    if (m_dialog && m_dialog->isVisible())
        return;
    auto *dialog = new QDialog(window());
    m_dialog = dialog;
    // Each opening builds a new dialog, which is freed when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("连接失败详情"));
    auto *outer = new QVBoxLayout(dialog);
    auto *title = new PlainLabel(QStringLiteral("连接失败详情"), dialog);
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    outer->addWidget(title);

    auto *scroll = new QScrollArea(dialog);
    scroll->setFixedHeight(360);
    // The body follows the viewport's width, so the message and logs wrap instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *col = new QVBoxLayout(body);
    auto *message = new PlainLabel(m_message, body);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(message);
    // The divider, heading and logs appear only when there are logs.
    if (!m_logs.isEmpty()) {
        auto *divider = new QFrame(body);
        divider->setFrameShape(QFrame::HLine);
        col->addWidget(divider);
        auto *heading = new PlainLabel(QStringLiteral("最近日志"), body);
        heading->setObjectName(QStringLiteral("logsHeading"));
        QFont hf = heading->font();
        hf.setWeight(QFont::DemiBold);
        heading->setFont(hf);
        heading->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::scheme().primary.name()));
        col->addWidget(heading);
        auto *logs = new PlainLabel(m_logs.join(QLatin1Char('\n')), body);
        logs->setObjectName(QStringLiteral("logs"));
        logs->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        logs->setTextInteractionFlags(Qt::TextSelectableByMouse);
        logs->setWordWrap(true);
        col->addWidget(logs);
    }
    // The stretch keeps short content at the top of the fixed-height area.
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    outer->addWidget(buttons);
    // The width is fixed at 420 and the height comes from the contents' size hint.
    dialog->resize(420, dialog->sizeHint().height());
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
}
