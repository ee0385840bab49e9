#include "pages/ticket/ticket_labels.h"

#include "platform/format/date_format.h"

#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QLabel>

#include <algorithm>
#include <optional>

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
    QList<TicketMessage> out = detail.messages;
    std::optional<qint64> first, last;
    for (const TicketMessage &m : out) {
        if (m.createdAt < 1)
            continue;
        if (!first)
            first = m.createdAt;
        last = m.createdAt;
    }
    const bool oldestFirst = first && *first < *last;
    if (!oldestFirst)
        std::reverse(out.begin(), out.end());
    // A message without a time sorts with the one before it.
    QList<std::pair<qint64, TicketMessage>> keyed;
    qint64 before = 0;
    for (const TicketMessage &m : std::as_const(out)) {
        if (m.createdAt >= 1)
            before = m.createdAt;
        keyed.append({before, m});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    out.clear();
    for (const auto &[key, m] : std::as_const(keyed))
        out.append(m);
    return out;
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
