#pragma once

#include "platform/system_proxy/system_proxy.h"

#include <QStringList>

#include <optional>

// The current user's Windows Internet settings, changed with reg.exe. Holds
// no Windows API, only the command lines, so it is tested on every platform
// with a recording runner.
class RegSystemProxy : public SystemProxy {
public:
    static const QString internetSettingsKey; // HKCU\...\Internet Settings

    // regPath: absolute path of reg.exe (empty: every command fails to start).
    RegSystemProxy(std::shared_ptr<CommandRunner> runner, QString regPath);

    QCoro::Task<void> setHttpProxy(QString server, QString bypass) override;
    QCoro::Task<void> setPac(QString url) override;
    QCoro::Task<void> disableProxy() override;
    QCoro::Task<void> removePac() override;
    QCoro::Task<SystemProxyState> readCurrent() override;

    // The argument lists, as run.
    static QStringList deletePacArguments();
    static QStringList proxyEnableArguments(bool on);
    static QStringList proxyServerArguments(const QString &server);
    static QStringList bypassArguments(const QString &bypass);
    static QStringList pacUrlArguments(const QString &url);
    static QStringList queryArguments(const QString &valueName);
    // The data of one value in "reg query" output, or none when absent.
    static std::optional<QString> parseQueryValue(const QString &output, const QString &valueName);

private:
    // The first command may fail without stopping the rest when firstMayFail.
    QCoro::Task<void> runAll(QList<QStringList> commands, bool firstMayFail);
    QCoro::Task<std::optional<QString>> query(QString valueName);

    std::shared_ptr<CommandRunner> m_runner;
    QString m_regPath;
};
