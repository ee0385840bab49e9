#pragma once

#include "services/tunnel_service_base.h"

#include <stdexcept>

// A tunnel engine whose state the test sets; connects and disconnects are
// recorded and complete at once (connect → connected on the given server,
// connectAutoSelect → connected on the first server).
class ScriptedTunnelService : public TunnelServiceBase {
    Q_OBJECT
public:
    using TunnelServiceBase::TunnelServiceBase;

    // One recorded call: the server (or, for an automatic selection, the
    // list) and the request, whose fields read directly (call.proxyMode).
    struct ConnectCall : ConnectRequest {
        bool autoSelect = false;
        std::optional<Server> server;
        QList<Server> servers;
    };

    TunnelStatus status() const override { return m_status; }
    std::optional<QString> errorMessage() const override { return m_error; }
    std::optional<Server> currentServer() const override { return m_server; }
    std::optional<QString> publicIp() const override { return std::nullopt; }
    std::optional<QString> statusMessage() const override { return std::nullopt; }
    std::optional<QDateTime> connectedAt() const override { return std::nullopt; }
    qint64 uploadRate() const override { return 0; }
    qint64 downloadRate() const override { return 0; }
    bool usePac() const override { return false; }
    QStringList recentLogs() const override { return logs; }

    QCoro::Task<void> connect(Server server, ConnectRequest request) override
    {
        ConnectCall call;
        static_cast<ConnectRequest &>(call) = request;
        call.server = server;
        connects << call;
        setState(TunnelStatus::connected, server);
        co_return;
    }
    QCoro::Task<void> connectAutoSelect(QList<Server> servers, ConnectRequest request) override
    {
        ConnectCall call;
        static_cast<ConnectRequest &>(call) = request;
        call.autoSelect = true;
        call.servers = servers;
        connects << call;
        setState(TunnelStatus::connected, servers.value(0));
        co_return;
    }
    QCoro::Task<void> disconnect() override
    {
        ++disconnects;
        if (failDisconnect)
            throw std::runtime_error("the core did not stop");
        setState(TunnelStatus::disconnected, std::nullopt);
        co_return;
    }
    QCoro::Task<bool> disconnectAndClear(int) override
    {
        ++clears;
        if (m_status != TunnelStatus::disconnected)
            co_await disconnect();
        co_return true;
    }
    void dispose() override { ++disposes; }

    // Sets the state and notifies, as the engine does on every change.
    void setState(TunnelStatus status, std::optional<Server> server, std::optional<QString> error = std::nullopt)
    {
        m_status = status;
        m_server = std::move(server);
        m_error = std::move(error);
        Q_EMIT changed();
    }
    void tick() { Q_EMIT changed(); }

    QList<ConnectCall> connects;
    int disconnects = 0;
    int clears = 0; // calls of disconnectAndClear
    int disposes = 0;
    bool failDisconnect = false;
    QStringList logs;

private:
    TunnelStatus m_status = TunnelStatus::disconnected;
    std::optional<Server> m_server;
    std::optional<QString> m_error;
};
