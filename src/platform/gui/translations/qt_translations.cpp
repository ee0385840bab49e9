/*
 * Keeps at most one Qt translator installed, held in a file-scope pointer together with the path
 * of its loaded file. Each install first removes and deletes the previous translator. It then sets
 * the default QLocale and, for "zh" only, looks for qtbase_zh_CN in two folders in turn.
 */
#include "platform/gui/translations/qt_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
QTranslator *s_translator = nullptr;
QString s_catalogue;
} // namespace

bool QtTranslations::install(const QString &languageCode)
{
    // The translator is removed before it is deleted, so the application never holds a dangling
    // translator.
    if (s_translator) {
        QCoreApplication::removeTranslator(s_translator);
        delete s_translator;
        s_translator = nullptr;
        s_catalogue.clear();
    }
    // Any code other than "zh" counts as English and needs no catalogue.
    if (languageCode != QLatin1String("zh")) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return true;
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator;
    // The Qt installation's folder first, then a "translations" folder beside
    // the executable, where a Windows deployment puts them.
    const QStringList dirs = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    for (const QString &dir : dirs) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
            QCoreApplication::installTranslator(translator);
            s_translator = translator;
            s_catalogue = translator->filePath();
            return true;
        }
    }
    // When neither folder has the catalogue, no translator stays installed, yet the default locale
    // remains Chinese.
    delete translator;
    return false;
}

QString QtTranslations::installedCatalogue() { return s_catalogue; }
