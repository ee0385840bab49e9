#pragma once

#include "models/server.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <memory>
#include <optional>

class Container;
class TunnelServiceBase;

// The two ways the home tab starts the engine: the connect button and the
// choice of another node. Both read the connect settings from the state
// container with readConnectRequest at the moment of the call.
class ConnectAction {
public:
    // The connect button: disconnects when `connected`, else connects to the
    // selected server or, without one, lets the engine pick from the server
    // list. An empty list only tells the user (on `card`, while it is shown).
    // `handedOver` runs once, as soon as the engine has the call (before it
    // ends) or the action ends without one, failures included: the caller
    // ignores presses until then, since reading the settings takes a while.
    static QCoro::Task<void> onConnect(QPointer<QWidget> card, Container *container,
                                       std::shared_ptr<TunnelServiceBase> service, std::optional<Server> selected,
                                       bool connected, std::function<void()> handedOver = {});

    // The node list's choice: selects `server` and, while the tunnel is
    // connected or connecting, reconnects to it at once (not awaited).
    static void chooseNode(Container *container, Server server);
};
