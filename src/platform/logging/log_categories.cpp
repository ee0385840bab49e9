/*
 * Defines the module logging categories declared in the header, each named "orvex.<module>" so
 * QT_LOGGING_RULES can filter it.
 */
#include "platform/logging/log_categories.h"

// Each macro yields a function returning one static category, with debug and higher levels on by
// default.
Q_LOGGING_CATEGORY(lcTunnel, "orvex.tunnel")
Q_LOGGING_CATEGORY(lcSingbox, "orvex.sing-box")
Q_LOGGING_CATEGORY(lcPac, "orvex.pac")
Q_LOGGING_CATEGORY(lcRuleSet, "orvex.rule_set")
Q_LOGGING_CATEGORY(lcAutostart, "orvex.autostart")
Q_LOGGING_CATEGORY(lcAuth, "orvex.auth")
Q_LOGGING_CATEGORY(lcSecretStore, "orvex.secret-store")
Q_LOGGING_CATEGORY(lcProcess, "orvex.process")
Q_LOGGING_CATEGORY(lcHttp, "orvex.http")
Q_LOGGING_CATEGORY(lcState, "orvex.state")
Q_LOGGING_CATEGORY(lcUi, "orvex.ui")
Q_LOGGING_CATEGORY(lcUrl, "orvex.url")
