#pragma once

#include <QLoggingCategory>

// One Qt logging category per module. The lines keep their bracketed prefix
// ("[tunnel] ..."), which is what the debug console shows; the categories
// let a developer switch a module's lines on or off
// (QT_LOGGING_RULES="orvex.tunnel.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcTunnel)      // "[tunnel] "      orvex.tunnel
Q_DECLARE_LOGGING_CATEGORY(lcSingbox)     // "[sing-box] "    orvex.sing-box
Q_DECLARE_LOGGING_CATEGORY(lcPac)         // "[pac] "         orvex.pac
Q_DECLARE_LOGGING_CATEGORY(lcRuleSet)     // "[rule_set] "    orvex.rule_set
Q_DECLARE_LOGGING_CATEGORY(lcRuleSetCard) // "[rule_set_card] " orvex.rule_set_card
Q_DECLARE_LOGGING_CATEGORY(lcAutostart)   // "[autostart] "   orvex.autostart
Q_DECLARE_LOGGING_CATEGORY(lcAuth)        // "[auth] "        orvex.auth
Q_DECLARE_LOGGING_CATEGORY(lcSecretStore) // "[secret-store] " orvex.secret-store
Q_DECLARE_LOGGING_CATEGORY(lcProcess)     // "[process] "     orvex.process
Q_DECLARE_LOGGING_CATEGORY(lcHttp)        // "[http] "        orvex.http
Q_DECLARE_LOGGING_CATEGORY(lcState)       // "[state] "       orvex.state
Q_DECLARE_LOGGING_CATEGORY(lcUi)          // "[ui] "          orvex.ui
Q_DECLARE_LOGGING_CATEGORY(lcUrl)         // "[url] "         orvex.url
Q_DECLARE_LOGGING_CATEGORY(lcWebView)     // "[web_view] "    orvex.web_view
Q_DECLARE_LOGGING_CATEGORY(lcStore)       // "[store] "       orvex.store
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)      // "[update] "      orvex.update
