#include "platform/system_proxy/reg_system_proxy.h"

#include "platform/process/system_program.h"

std::unique_ptr<SystemProxy> SystemProxy::createDefault(std::shared_ptr<CommandRunner> runner)
{
    // The system folder's reg.exe, never one found in the current folder.
    return std::make_unique<RegSystemProxy>(std::move(runner), SystemProgram::path(QStringLiteral("reg")));
}
