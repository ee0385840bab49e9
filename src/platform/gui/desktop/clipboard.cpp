/*
 * Reads and writes plain text on the application's clipboard through QGuiApplication, which must
 * exist before either call.
 */
#include "platform/gui/desktop/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void Clipboard::setText(const QString &text) { QGuiApplication::clipboard()->setText(text); }

QString Clipboard::text() { return QGuiApplication::clipboard()->text(); }
