#pragma once

#include <QList>

#include "models/sg_module.h"
#include "state/async_notifier.h"
#include "state/provider.h"

// The rule modules, read once from the modules folder when first used.
class ModuleNotifier : public AsyncNotifier<QList<SgModule>> {
public:
    QCoro::Task<QList<SgModule>> build() override;
};

extern AsyncNotifierProvider<ModuleNotifier> modulesProvider;

// The rules of the enabled modules; empty while the modules load and after a
// failed load.
extern Provider<QList<ModuleRule>> enabledModuleRulesProvider;
