#pragma once

#include <QtGlobal>

// Parsers say why they refused an input in a debug line; at thousands of
// inputs a second those would bury the fuzzer's own report, so a target
// drops every message of the toolkit's handler before its first input.
inline void dropQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
