#include "platform/net/tcp_probe.h"

#include <QCoro/QCoroAbstractSocket>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <chrono>
#include <memory>

QCoro::Task<std::optional<qint64>> TcpProbe::connectMs(QString host, int port, int timeoutMs)
{
    if (port <= 0 || port > 65535 || host.isEmpty())
        co_return std::nullopt;
    auto socket = std::make_unique<QTcpSocket>();
    // The probe measures the direct path to the node, never through a proxy.
    socket->setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer watch;
    watch.start();
    const bool ok = co_await qCoro(socket.get()).connectToHost(host, quint16(port), QIODevice::ReadWrite,
                                                               QAbstractSocket::AnyIPProtocol,
                                                               std::chrono::milliseconds(timeoutMs));
    const qint64 elapsed = watch.elapsed();
    socket->abort();
    if (!ok)
        co_return std::nullopt;
    co_return elapsed;
}
