/*
 * Loads rule modules from a folder under the documents directory, or under a base folder set for
 * tests. loadAllSync lists the folder, passes each ".json" file to parseFile, and skips any file
 * it cannot open or parse with a debug line. It then orders the modules by import time.
 * enabledRules flattens the rules of the enabled modules for the connect request.
 */
#include "services/module_manager.h"

#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

namespace {

QString &documentsOverride()
{
    // A function-local static keeps the override; while it is empty, folder falls back to the
    // system documents location.
    static QString dir;
    return dir;
}

} // namespace

void ModuleManager::setDocumentsDir(const QString &dir) { documentsOverride() = dir; }

QString ModuleManager::folder()
{
    QString docs = documentsOverride();
    if (docs.isEmpty())
        docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Native separators are turned into "/" before the subfolder is joined, and mkpath runs on
    // each call, so the returned folder exists whenever it can be created.
    const QString dir = QDir::fromNativeSeparators(docs) + QStringLiteral("/modules");
    QDir().mkpath(dir);
    return dir;
}

QList<SgModule> ModuleManager::loadAllSync()
{
    QList<SgModule> modules;
    const QDir dir(folder());
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : entries) {
        // The suffix check is case-sensitive, so "a.JSON" is skipped; subfolders are excluded by
        // the Files filter.
        if (!info.isFile() || !info.fileName().endsWith(QLatin1String(".json"), Qt::CaseSensitive))
            continue;
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly)) {
            qCDebug(lcTunnel).noquote() << "[tunnel] module skipped, cannot read:" << info.fileName();
            continue;
        }
        try {
            modules.append(parseFile(f.readAll()));
        } catch (const std::exception &e) {
            qCDebug(lcTunnel).noquote() << "[tunnel] module skipped:" << info.fileName() << "-" << exceptionText(e);
        }
    }
    // The entries arrive sorted by name and the sort is stable, so modules with equal importedAt
    // keep their file-name order.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const SgModule &a, const SgModule &b) { return a.importedAt < b.importedAt; });
    return modules;
}

SgModule ModuleManager::parseFile(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // A stateless decoder reports bytes that are not UTF-8 through hasError after decoding, and
    // those bytes are rejected before JSON parsing.
    if (decoder.hasError())
        throw JsonError("not UTF-8 text");
    const Json json = Json::parse(text.toStdString());
    if (!json.is_object())
        throw JsonError("not an object");
    return SgModule::fromJson(json);
}

// The body has no await; it does the same work as loadAllSync.
QCoro::Task<QList<SgModule>> ModuleManager::loadAll() { co_return loadAllSync(); }

QList<ModuleRule> ModuleManager::enabledRules(const QList<SgModule> &modules)
{
    QList<ModuleRule> rules;
    for (const SgModule &m : modules) {
        if (m.enabled)
            rules += m.rules;
    }
    return rules;
}
