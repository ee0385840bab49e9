#pragma once

#include "models/app_route.h"

#include <QList>

// The built-in presets of well-known services, in the order they are
// offered: each lists the service's public domains, its main domain first.
extern const QList<AppPreset> appPresets;

// The presets whose id is not yet a route, in table order. A preset whose
// route was deleted is offered again.
QList<AppPreset> offeredPresets(const QList<AppRoute> &routes);
