/*
 * Opens heap-allocated QFileDialogs window-modally and awaits their answer in a coroutine.
 * openFile and saveFile set up a dialog and hand it to run. run connects the dialog's finished and
 * destroyed signals to a one-shot result and suspends until a result is delivered. The result is
 * the first selected file when the dialog is accepted, otherwise nullopt.
 */
#include "platform/gui/desktop/file_dialogs.h"

#include "platform/async/one_shot.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace {

QCoro::Task<std::optional<QString>> run(QFileDialog *dialog)
{
    const OneShot<std::optional<QString>> chosen;
    // The lambda runs in the dialog's context, so it cannot fire after the dialog is gone; a
    // rejected dialog, or one accepted with no selection, yields nullopt.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int code) {
        const QStringList files = dialog->selectedFiles();
        chosen.deliver(code == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first())
                                                                     : std::nullopt);
        dialog->deleteLater();
    });
    // A dialog torn down with its parent still answers.
    QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen.deliver(std::nullopt); });
    // Unlike exec(), open() starts no nested event loop, so the caller's loop keeps running while
    // the coroutine waits.
    dialog->open();
    co_return co_await chosen;
}

} // namespace

QString FileDialogs::startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents path is unknown or the folder does not
    // exist.
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QString FileDialogs::nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    // Extensions are joined with spaces: {"json", "txt"} gives "(*.json *.txt)".
    return QStringLiteral("(") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

QCoro::Task<std::optional<QString>> FileDialogs::openFile(QWidget *parent, QString title, QStringList extensions)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(startFolder());
    if (!extensions.isEmpty())
        dialog->setNameFilter(nameFilter(extensions));
    co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> FileDialogs::saveFile(QWidget *parent, QString title, QString suggestedName,
                                                          QStringList extensions)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Turning DontConfirmOverwrite off keeps the overwrite question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDirectory(startFolder());
    if (!extensions.isEmpty()) {
        dialog->setNameFilter(nameFilter(extensions));
        // The first extension becomes the default suffix, which the dialog appends when the typed
        // name has none.
        dialog->setDefaultSuffix(extensions.first());
    }
    dialog->selectFile(suggestedName);
    co_return co_await run(dialog);
}
