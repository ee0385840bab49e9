#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include "models/sg_module.h"

// Reads rule modules (JSON files) from <documents>/modules. Read only.
class ModuleManager {
public:
    ModuleManager() = delete;

    // Base folder instead of the documents folder (tests).
    static void setDocumentsDir(const QString &dir);
    // <documents>/modules, created with its parents when missing.
    static QString folder();

    // Every readable module of the folder (plain "*.json" files, not
    // descending), oldest import first; unreadable files are skipped with a
    // debug line.
    static QCoro::Task<QList<SgModule>> loadAll();
    static QList<SgModule> loadAllSync();
    // One module file's contents; throws (JsonError or the JSON reader's
    // error) for text that is not UTF-8, not a JSON object or no module.
    static SgModule parseFile(const QByteArray &bytes);

    // The rules of the enabled modules, in list order, as one flat list.
    static QList<ModuleRule> enabledRules(const QList<SgModule> &modules);
};
