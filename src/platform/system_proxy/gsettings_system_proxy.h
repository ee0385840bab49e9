#pragma once

#include "platform/system_proxy/system_proxy.h"

#include <QStringList>

#include <optional>

// GNOME's proxy settings (schema org.gnome.system.proxy), changed with
// gsettings. Where gsettings or the schema is missing the desktop has no such
// settings: every operation then writes one debug line and does nothing.
class GsettingsSystemProxy : public SystemProxy {
public:
    static const QString schema; // "org.gnome.system.proxy"

    // gsettingsPath: absolute path of the program, empty when there is none.
    GsettingsSystemProxy(std::shared_ptr<CommandRunner> runner, QString gsettingsPath);

    QCoro::Task<void> setHttpProxy(QString server, QString bypass) override;
    QCoro::Task<void> setPac(QString url) override;
    QCoro::Task<void> disableProxy() override;
    QCoro::Task<void> removePac() override;
    QCoro::Task<SystemProxyState> readCurrent() override;

    // "127.*;192.168.*;<local>" -> "['127.0.0.0/8', '192.168.0.0/16', 'localhost']".
    static QString ignoreHostsFromBypass(const QString &bypass);
    // A GVariant text form of a string: quoted, with ' and \ escaped.
    static QString quoted(const QString &text);
    // The string inside gsettings' output "'value'\n" (unquoted as is when not quoted).
    static QString unquoted(const QString &output);

    // One "gsettings set" each, in the order they are run.
    struct Setting {
        QString schema;
        QString key;
        QString value;
    };
    static QList<Setting> httpProxySettings(const QString &host, const QString &port, const QString &bypass);
    static QList<Setting> pacSettings(const QString &url);

private:
    QCoro::Task<bool> available();
    // The first setting may fail without stopping the rest when firstMayFail.
    QCoro::Task<void> setAll(QList<Setting> settings, bool firstMayFail);
    QCoro::Task<std::optional<QString>> get(QString schemaName, QString key);

    std::shared_ptr<CommandRunner> m_runner;
    QString m_path;
    std::optional<bool> m_available;
};
