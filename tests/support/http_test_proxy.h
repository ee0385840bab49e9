#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QStringList>

#include <memory>

// Loopback HTTP proxy for tests: CONNECT tunnels (https) and absolute-form
// forwarding of plain requests (http), on 127.0.0.1 with an OS-chosen port.
// It records what it was asked to reach so tests can tell a proxied request
// from a direct one.
class HttpTestProxy : public QObject {
    Q_OBJECT
public:
    explicit HttpTestProxy(QObject *parent = nullptr);
    ~HttpTestProxy() override;

    bool listen();
    quint16 port() const;
    QNetworkProxy proxy() const; // QNetworkProxy::HttpProxy, 127.0.0.1:port

    // "CONNECT host:port" or "GET http://host:port/path" per request seen.
    QStringList seen() const;
    int requestCount() const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
