#pragma once

#include <QString>

// The running application's name, version and executable, as start-up and
// the updater read them.
class AppInfo {
public:
    static QString name();
    static QString version();
    static QString executablePath(); // absolute, native to the platform's rules
};
