#pragma once

#include <QStringList>

#include "platform/json/json.h"

// The sing-box releases the client writes configurations for.
enum class SingboxRelease { v1_12, v1_13, v1_14 };
inline constexpr SingboxRelease singboxReleases[] = {SingboxRelease::v1_12, SingboxRelease::v1_13,
                                                     SingboxRelease::v1_14};
QString singboxReleaseText(SingboxRelease release);

// A hand-written description of the configuration keys each sing-box release
// accepts at each place of its document, from the core's public configuration
// reference and its deprecation notes: 1.13 removed the special outbounds
// ("block", "dns", "wireguard"), the legacy inbound fields, the direct
// outbound's destination override, TUN's "gso" and the legacy ECH fields;
// 1.14 removed the legacy (typeless) DNS servers. The core refuses a document
// with an unknown key and exits, so the configuration tests and the stand-in
// core both check documents against it.
//
// Returns the JSON paths of every key the release would refuse, for example
// "route.domain_strategy" or "outbounds[0].tls.utls.finger_print". Unknown
// type values are reported as "<path>.type=<value>", a missing required type
// as "<path>.type".
QStringList singboxUnknownKeys(const Json &config, SingboxRelease release);
