#include "pages/ticket/ticket_labels.h"

#include "pages/home/home_format.h"

#include "widgets/theme.h"

#include <QDateTime>
#include <QLabel>

QString TicketLabels::statusText(int status)
{
    return isOpen(status) ? QStringLiteral("进行中") : QStringLiteral("已关闭");
}

std::optional<QString> TicketLabels::createdDate(qint64 createdAt)
{
    if (createdAt < 1)
        return std::nullopt;
    return HomeFormat::date(QDateTime::fromSecsSinceEpoch(createdAt));
}

std::optional<QString> TicketLabels::messageTime(qint64 createdAt)
{
    if (createdAt < 1)
        return std::nullopt;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(createdAt).toLocalTime();
    return QStringLiteral("%1-%2 %3:%4")
        .arg(at.date().month(), 2, 10, QLatin1Char('0'))
        .arg(at.date().day(), 2, 10, QLatin1Char('0'))
        .arg(at.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
}

QList<TicketMessage> TicketLabels::conversation(const Ticket &detail)
{
    return detail.messages;
}

QColor TicketLabels::openText()
{
    return QColor(0x2E, 0x7D, 0x32); // green 800
}

QColor TicketLabels::openTint()
{
    return QColor(0xE8, 0xF5, 0xE9); // green 50
}

QLabel *TicketLabels::statusChip(int status, QWidget *parent)
{
    auto *chip = new QLabel(statusText(status), parent);
    chip->setObjectName(QStringLiteral("statusChip"));
    const ColorScheme &cs = Theme::scheme();
    const QColor text = isOpen(status) ? openText() : cs.onSurfaceVariant;
    const QColor tint = isOpen(status) ? openTint() : cs.surfaceVariant;
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 2px 10px; "
                                       "font-size: 12px; font-weight: 600;")
                            .arg(tint.name(), text.name()));
    return chip;
}
