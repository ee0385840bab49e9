#pragma once

#include <QString>

class QTranslator;

// Qt's own texts of standard controls (dialog buttons, context menus of text
// fields) in the chosen language. The program's texts are fixed Chinese and
// are not touched.
class QtTranslations {
public:
    // "zh" loads Qt's Simplified Chinese catalogue; "en" removes it (Qt's
    // texts are English already). Returns false when a catalogue was asked
    // for and not found; the controls then keep English texts.
    static bool install(const QString &languageCode);
    static QString installedCatalogue(); // file name of the loaded one, or empty
};
