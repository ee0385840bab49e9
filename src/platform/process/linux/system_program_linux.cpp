/*
 * Searches PATH only and returns an empty string when no executable matches.
 */
#include "platform/process/system_program.h"

#include <QStandardPaths>

QString SystemProgram::path(const QString &name) { return QStandardPaths::findExecutable(name); }
