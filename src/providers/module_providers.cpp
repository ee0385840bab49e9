/*
 * Loads the rule modules through ModuleManager when the entry is first built, and derives the
 * rules of the enabled modules from that list.
 */
#include "providers/module_providers.h"

#include "services/module_manager.h"

QCoro::Task<QList<SgModule>> ModuleNotifier::build()
{
    // A failure becomes the entry's error state (with the exception).
    co_return co_await ModuleManager::loadAll();
}

AsyncNotifierProvider<ModuleNotifier> modulesProvider("modulesProvider",
                                                      [](Ref) { return std::make_shared<ModuleNotifier>(); });

Provider<QList<ModuleRule>> enabledModuleRulesProvider("enabledModuleRulesProvider", [](Ref ref) {
    const AsyncValue<QList<SgModule>> modules = ref.watch(modulesProvider);
    // A reload in progress, or one that failed, gives no rules even if an earlier list was loaded.
    if (modules.isLoading() || modules.hasError() || !modules.hasValue())
        return QList<ModuleRule>();
    return ModuleManager::enabledRules(modules.value());
});
