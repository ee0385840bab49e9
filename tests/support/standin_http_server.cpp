#include "support/standin_http_server.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

namespace {

class _StandinTcpServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr handle) override { onIncoming(handle); }
};

QByteArray readKeyFile(const char *name)
{
    QFile f(QStringLiteral(ORVEX_TEST_KEYS_DIR "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray StandinRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QString StandinRequest::queryValue(const QString &key) const
{
    return QUrlQuery(QString::fromLatin1(rawQuery)).queryItemValue(key, QUrl::FullyDecoded);
}

StandinReply &StandinReply::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

StandinReply StandinReply::json(const QByteArray &jsonText, int status)
{
    return bytes(jsonText, "application/json", status);
}

StandinReply StandinReply::bytes(const QByteArray &body, const QByteArray &contentType, int status)
{
    StandinReply r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", contentType);
    return r;
}

struct StandinHttpServer::Impl {
    StandinHttpServer *q = nullptr;
    Mode mode = Mode::Https;
    _StandinTcpServer server;
    QSslCertificate cert;
    QSslKey key;
    StandinHandler handler;
    int requests = 0;

    struct Conn {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false;
    };

    void accept(qintptr handle)
    {
        QTcpSocket *socket = nullptr;
        if (mode == Mode::Https) {
            auto *ssl = new QSslSocket(q);
            if (!ssl->setSocketDescriptor(handle)) {
                delete ssl;
                return;
            }
            ssl->setLocalCertificate(cert);
            ssl->setPrivateKey(key);
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(q);
            if (!socket->setSocketDescriptor(handle)) {
                delete socket;
                return;
            }
        }
        auto conn = std::make_shared<Conn>();
        conn->socket = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, conn] { process(conn); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // Parses and answers one complete request at a time, in order.
    void process(const std::shared_ptr<Conn> &conn)
    {
        while (conn->socket && !conn->busy) {
            conn->buffer += conn->socket->readAll();
            const qsizetype end = conn->buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = conn->buffer.left(end).split('\n');
            StandinRequest req;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                req.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            if (conn->buffer.size() < end + 4 + length)
                return;
            req.body = conn->buffer.mid(end + 4, length);
            conn->buffer.remove(0, end + 4 + length);
            const qsizetype qm = req.target.indexOf('?');
            const QByteArray rawPath = qm < 0 ? req.target : req.target.left(qm);
            req.rawQuery = qm < 0 ? QByteArray() : req.target.mid(qm + 1);
            req.path = QUrl::fromPercentEncoding(rawPath);
            ++requests;

            StandinReply reply = handler ? handler(req) : StandinReply::bytes("no handler", "text/plain", 404);
            if (reply.abort) {
                conn->socket->abort();
                return;
            }
            if (reply.hang) {
                conn->busy = true; // never answered; the connection stays open
                return;
            }
            if (reply.delayMs > 0) {
                conn->busy = true;
                QTimer::singleShot(reply.delayMs, conn->socket, [this, conn, reply] {
                    send(conn, reply);
                    conn->busy = false;
                    process(conn);
                });
                return;
            }
            send(conn, reply);
        }
    }

    void send(const std::shared_ptr<Conn> &conn, const StandinReply &reply)
    {
        if (!conn->socket)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
        for (const auto &[k, v] : reply.headers)
            out += k + ": " + v + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        out += reply.body;
        conn->socket->write(out);
    }
};

StandinHttpServer::StandinHttpServer(Mode mode, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->mode = mode;
    d->server.onIncoming = [this](qintptr h) { d->accept(h); };
    if (mode == Mode::Https) {
        d->cert = QSslCertificate(readKeyFile("server.pem"), QSsl::Pem);
        d->key = QSslKey(readKeyFile("server.key"), QSsl::Rsa, QSsl::Pem);
    }
}

StandinHttpServer::~StandinHttpServer() = default;

bool StandinHttpServer::listen(quint16 port)
{
    return d->server.listen(QHostAddress::LocalHost, port);
}

quint16 StandinHttpServer::port() const
{
    return d->server.serverPort();
}

void StandinHttpServer::setHandler(StandinHandler handler)
{
    d->handler = std::move(handler);
}

int StandinHttpServer::requestCount() const
{
    return d->requests;
}
