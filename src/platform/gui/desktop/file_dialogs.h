#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// Choosing a file to read or a place to write, without blocking the event
// loop (the dialogs are window-modal and answer asynchronously). The result
// is the chosen path, or nullopt when the user cancels or the parent window
// goes away. `extensions` are given without the dot: {"json"}. Both start in
// the user's documents folder (the home folder when there is none), never in
// the working folder, which is the program's own beside the core's files.
class FileDialogs {
public:
    static QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title, QStringList extensions);
    // Asks before an existing file is replaced; a chosen name without one of
    // the extensions gets the first one appended.
    static QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString suggestedName,
                                                        QStringList extensions);

    static QString nameFilter(const QStringList &extensions); // "(*.json)"
    static QString startFolder();
};
