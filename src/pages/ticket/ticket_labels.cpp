/*
 * Turns a ticket's status and times into the texts and status chip the ticket pages show, and puts
 * a detail's messages in display order. A time below 1 counts as unknown and gives no text; the
 * chip takes the open greens or the theme's muted surface colours.
 */
#include "pages/ticket/ticket_labels.h"

#include "platform/format/date_format.h"

#include "widgets/plain_label.h"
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
    return DateFormat::date(createdAt);
}

std::optional<QString> TicketLabels::messageTime(qint64 createdAt)
{
    if (createdAt < 1)
        return std::nullopt;
    return DateFormat::monthDayTime(createdAt);
}

QList<TicketMessage> TicketLabels::conversation(const Ticket &detail)
{
    return QList<TicketMessage>(detail.messages.crbegin(), detail.messages.crend());
}

int TicketLabels::newestIndex(const QList<TicketMessage> &shown)
{
    // Starts at the last index, so with no known time the last wins and an empty list gives -1.
    // Each timed message at or after the current pick takes over, so of equal times the later
    // index wins. For times 4, 9, 0 the pick goes 2, 0, 1 and stays 1, because the untimed last
    // one is skipped.
    int newest = int(shown.size()) - 1;
    for (int i = 0; i < shown.size(); ++i)
        if (shown.at(i).createdAt >= 1 && shown.at(i).createdAt >= shown.value(newest).createdAt)
            newest = i;
    return newest;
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
    auto *chip = new PlainLabel(statusText(status), parent);
    chip->setObjectName(QStringLiteral("statusChip"));
    const ColorScheme &cs = Theme::scheme();
    const QColor text = isOpen(status) ? openText() : cs.onSurfaceVariant;
    const QColor tint = isOpen(status) ? openTint() : cs.surfaceVariant;
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 2px 10px; "
                                       "font-size: 12px; font-weight: 600;")
                            .arg(tint.name(), text.name()));
    return chip;
}
