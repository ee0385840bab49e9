#include "platform/net/tcp_probe.h"

#include "platform/async/one_shot.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

QCoro::Task<std::optional<qint64>> TcpProbe::connectMs(QString host, int port, int timeoutMs)
{
    if (port <= 0 || port > 65535 || host.isEmpty())
        co_return std::nullopt;
    auto socket = std::make_unique<QTcpSocket>();
    // The probe measures the direct path to the node, never through a proxy.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Settled by whichever comes first: the connection, a socket error (a
    // refused port answers at once) or the time-out.
    OneShot<bool> outcome;
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [outcome] { outcome.deliver(true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(), [outcome] { outcome.deliver(false); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, socket.get(), [outcome] { outcome.deliver(false); });
    QElapsedTimer watch;
    watch.start();
    timer.start(timeoutMs);
    socket->connectToHost(host, quint16(port));
    const bool ok = co_await outcome;
    const qint64 elapsed = watch.elapsed();
    timer.stop();
    socket->abort();
    if (!ok)
        co_return std::nullopt;
    co_return elapsed;
}
