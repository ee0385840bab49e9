/*
 * Linux's default system proxy drives gsettings; when its path is empty, every operation returns
 * without changing anything.
 */
#include "platform/system_proxy/gsettings_system_proxy.h"

#include "platform/process/system_program.h"

std::unique_ptr<SystemProxy> SystemProxy::createDefault(std::shared_ptr<CommandRunner> runner)
{
    return std::make_unique<GsettingsSystemProxy>(std::move(runner), SystemProgram::path(QStringLiteral("gsettings")));
}
