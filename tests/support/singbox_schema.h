#pragma once

#include <QStringList>

#include "platform/json/json.h"

// The sing-box releases the client writes configurations for.
enum class SingboxRelease { v1_12, v1_13, v1_14 };
inline constexpr SingboxRelease singboxReleases[] = {SingboxRelease::v1_12, SingboxRelease::v1_13,
                                                     SingboxRelease::v1_14};
QString singboxReleaseText(SingboxRelease release);

// A hand-written description of the configuration keys each sing-box release
// accepts at each place of its document, from the release sources (option
// structs, the deprecation table and what each release does with it). A
// release binary exits on a deprecated field whose removal is due in the
// next minor release unless an ENABLE_DEPRECATED_<NAME> variable is set, and
// the client sets none, so such a field counts as refused. Hence:
//   - every release refuses the "dns" and "wireguard" outbounds, the direct
//     outbound's destination override, TUN's "gso" and the legacy ECH fields
//     (1.12 exits on them, 1.13 removed them);
//   - every release accepts the "block" outbound (1.13 and 1.14 still
//     register it) and the legacy inbound fields (sniff, domain_strategy ...:
//     1.12 applies them, 1.13 parses and ignores them, so the configuration
//     uses rule actions instead);
//   - 1.12 accepts typeless (legacy) DNS servers, 1.13 and 1.14 exit on them;
//   - "bind_address_no_port" of the dial fields exists since 1.13.
// The core refuses a document with an unknown key and exits, so the
// configuration tests and the stand-in core both check documents against it.
//
// Returns the JSON paths of every key the release would refuse, for example
// "route.domain_strategy" or "outbounds[0].tls.utls.finger_print". Unknown
// type values are reported as "<path>.type=<value>", a missing required type
// as "<path>.type".
QStringList singboxUnknownKeys(const Json &config, SingboxRelease release);
