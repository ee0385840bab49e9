/*
 * Exports the custom rules and per-application routes, and imports them back. Export reads three
 * providers, encodes them with RulesBackup, asks for a save path and writes the file in one piece.
 * Import asks for a file, reads it up to the size cap, decodes it, asks for confirmation with the
 * counts, and then adds the entries through the providers' notifiers. After each suspension, the
 * page's QPointer is checked again before the page is used. Every exception is caught and shown as
 * an error snackbar, if the page still exists.
 */
#include "pages/rules/rules_backup_actions.h"

#include "platform/errors/exception_text.h"
#include "platform/gui/desktop/clipboard.h"
#include "platform/gui/desktop/file_dialogs.h"
#include "providers/app_data_providers.h"
#include "services/rules_backup.h"
#include "state/container.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace {

// Why a file could not be written or read, in the user's words.
QString fileProblem(QFileDevice::FileError error)
{
    // Several Qt error codes share one message. Any code not listed gets the generic message.
    switch (error) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError: return QStringLiteral("无法打开文件，请检查是否有权限");
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError: return QStringLiteral("写入文件失败，磁盘可能已满");
    case QFileDevice::ReadError: return QStringLiteral("读取文件失败");
    default: return QStringLiteral("文件操作失败");
    }
}

// Throws std::runtime_error carrying the user-facing message; _exportRules shows that text.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and renamed over it once flushed, so a
    // failed write leaves an earlier backup whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(fileProblem(file.error()).toStdString());
    // A short write counts as a failure. When the error is still NoError at that point, WriteError
    // is used so the message is about writing, not the generic one.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            fileProblem(file.error() == QFileDevice::NoError ? QFileDevice::WriteError : file.error()).toStdString());
}

// Throws RulesBackupError, unlike writeFile, so read problems surface as backup errors to the
// import.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RulesBackupError(fileProblem(file.error()));
    // One byte past the cap is enough to refuse the file without loading it all.
    const QByteArray bytes = file.read(RulesBackup::maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw RulesBackupError(fileProblem(file.error()));
    return bytes;
}

} // namespace

// The counts fill the placeholders in order. For example, (3, 1, 0) yields "3 条代理规则", "1 条应用分流规则"
// and "0 条直连规则".
QString _RulesBackupActions::confirmationText(int proxyRules, int routes, int directRules)
{
    return QStringLiteral(
               "备份包含：\n• %1 条代理规则\n• %2 条应用分流规则\n• %3 条直连规则\n\n导入将与现有规则合并（重复项自动跳过），是否继续？")
        .arg(proxyRules)
        .arg(routes)
        .arg(directRules);
}

// The rules are snapshotted and encoded before the dialog opens. Edits made while it is open are
// not in the file.
QCoro::Task<void> _RulesBackupActions::_exportRules()
{
    // A local QPointer survives in the coroutine frame and becomes null if the page is destroyed
    // during an await.
    QPointer<QWidget> page = m_page;
    Container *c = m_container;
    if (!page)
        co_return;
    RulesBackup backup;
    backup.directRules = c->read(customDirectRulesProvider);
    backup.proxyRules = c->read(customProxyRulesProvider);
    backup.appRoutes = c->read(appRoutesProvider);
    const QByteArray bytes = RulesBackup::encode(backup, QDateTime::currentDateTime());
    // (GCC 12 cannot take QStringLiteral inside a co_await expression.)
    const QString title = QStringLiteral("选择备份保存位置");
    const QStringList filter{QStringLiteral("json")};
    try {
        const std::optional<QString> path =
            co_await FileDialogs::saveFile(page, title, RulesBackup::defaultFileName, filter);
        // A cancelled dialog returns no path and ends the export without a message.
        if (!path || !page)
            co_return;
        writeFile(*path, bytes);
        // The path is copied for the snackbar action, which may run long after this coroutine has
        // returned.
        const QString chosen = *path;
        Snackbar::showWithAction(page, QStringLiteral("规则已备份"), QStringLiteral("复制路径"),
                                 [chosen] { Clipboard::setText(chosen); });
    } catch (...) {
        if (page)
            Snackbar::show(page, QStringLiteral("备份失败：") + exceptionText(std::current_exception()),
                           SnackKind::error);
    }
}

QCoro::Task<void> _RulesBackupActions::_importRules()
{
    QPointer<QWidget> page = m_page;
    Container *c = m_container;
    if (!page)
        co_return;
    const QString title = QStringLiteral("选择规则备份文件");
    const QStringList filter{QStringLiteral("json")};
    const QString confirmTitle = QStringLiteral("确认导入");
    const QStringList answers{QStringLiteral("取消"), QStringLiteral("导入")};
    try {
        // An empty path is treated the same as a cancelled dialog.
        const std::optional<QString> path = co_await FileDialogs::openFile(page, title, filter);
        if (!path || path->isEmpty() || !page)
            co_return;
        // Decoding happens before the confirmation, so a file that fails to read or decode throws
        // here and nothing is added.
        const RulesBackup backup = RulesBackup::decode(readFile(*path));
        if (!page)
            co_return;
        const QString question = confirmationText(int(backup.proxyRules.size()), int(backup.appRoutes.size()),
                                                  int(backup.directRules.size()));
        const std::optional<int> answer = co_await OverlayDialog::ask(page, confirmTitle, question, answers);
        // Index 1 is "导入". "取消", or an empty answer, ends the import without changes.
        if (answer != 1 || !page)
            co_return;
        // The proxy and direct rules are added in bulk; the routes are added one at a time, each
        // awaited in turn.
        co_await c->notifier(customProxyRulesProvider)->addAll(backup.proxyRules);
        co_await c->notifier(customDirectRulesProvider)->addAll(backup.directRules);
        for (const AppRoute &route : backup.appRoutes)
            co_await c->notifier(appRoutesProvider)->add(route);
        // The file's entries, also those skipped as duplicates or unreadable.
        const qsizetype count = backup.proxyRules.size() + backup.directRules.size() + backup.routeEntries;
        // For example, 2 proxy rules, 1 direct rule and 3 route entries give "导入成功：6 条".
        if (page)
            Snackbar::show(page, QStringLiteral("导入成功：%1 条").arg(count));
    } catch (...) {
        if (page)
            Snackbar::show(page, QStringLiteral("导入失败：") + exceptionText(std::current_exception()),
                           SnackKind::error);
    }
}
