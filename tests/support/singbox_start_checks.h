#pragma once

#include <QStringList>

#include "platform/json/json.h"

// What sing-box refuses after the keys are known, while it reads the values
// and creates the outbounds, in every release the client supports (from the
// release sources): a "server_port" that is no 16-bit number; a vless flow
// other than "xtls-rprx-vision"; a TLS block
// with REALITY but without uTLS ("uTLS is required by reality client"), or
// with REALITY and ECH together ("Reality is conflict with ECH"); a REALITY
// public key that is not 32 bytes of unpadded URL-safe Base64 or a short id
// that is not at most 8 bytes of hex; an ECH config that is not one PEM block
// of type ECH CONFIGS with a padded Base64 body. The core exits on the first.
//
// Returns one text per refusal, "<path>: <the core's reason>", for example
// "outbounds[0].tls: Reality is conflict with ECH".
QStringList singboxStartRefusals(const Json &config);
