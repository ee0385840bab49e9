#pragma once

#include <QStringList>

#include "platform/json/json.h"

// A hand-written description of the configuration keys sing-box accepts at each
// place of its document (1.12 keys that 1.13 and 1.14 still accept: legacy
// fields that later releases removed count as refused). The core refuses a
// document with an unknown key and exits, so the configuration tests and the
// stand-in core both check documents against it.
//
// Returns the JSON paths of every key the core would refuse, for example
// "route.domain_strategy" or "outbounds[0].tls.utls.finger_print". Unknown
// type values are reported as "<path>.type=<value>", a missing required type
// as "<path>.type".
QStringList singboxUnknownKeys(const Json &config);
