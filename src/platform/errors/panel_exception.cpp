/*
 * Builds a panel failure whose what() and text() both read "Exception: " + message, while
 * message() keeps the bare message.
 */
#include "platform/errors/panel_exception.h"

PanelException::PanelException(const QString &message)
    : std::runtime_error(("Exception: " + message).toStdString()), m_message(message)
{
}

QString PanelException::text() const { return QStringLiteral("Exception: ") + m_message; }
