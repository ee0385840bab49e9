#include "support/https_test_server.h"

#include <QFile>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace {

QByteArray readKeyFile(const char* name)
{
    QFile f(QStringLiteral(ORVEX_TEST_KEYS_DIR "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("test key file missing: %s", name);
    return f.readAll();
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

class _TestTcpServer : public QTcpServer
{
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr handle) override { onIncoming(handle); }
};

} // namespace

QByteArray TestHttpRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QString TestHttpRequest::queryValue(const QString& key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

TestHttpReply& TestHttpReply::header(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

TestHttpReply TestHttpReply::json(const QByteArray& jsonText, int status)
{
    TestHttpReply r;
    r.status = status;
    r.body = jsonText;
    r.header("Content-Type", "application/json");
    return r;
}

TestHttpReply TestHttpReply::text(const QByteArray& body, int status)
{
    TestHttpReply r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "text/plain; charset=utf-8");
    return r;
}

struct HttpsTestServer::Impl
{
    HttpsTestServer* q = nullptr;
    Mode mode = Mode::Https;
    _TestTcpServer server;
    QSslCertificate cert;
    QSslKey key;
    QMap<QPair<QByteArray, QString>, TestHttpHandler> routes;
    TestHttpHandler fallback;
    QList<TestHttpRequest> requests;
    int connections = 0;

    struct Conn
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false; // a reply is being produced (delayed / stalled)
    };

    void accept(qintptr handle)
    {
        QTcpSocket* socket = nullptr;
        if (mode == Mode::Https) {
            auto* ssl = new QSslSocket(q);
            if (!ssl->setSocketDescriptor(handle)) {
                delete ssl;
                return;
            }
            ssl->setLocalCertificate(cert);
            ssl->setPrivateKey(key);
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [ssl](const QList<QSslError>&) {});
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(q);
            if (!socket->setSocketDescriptor(handle)) {
                delete socket;
                return;
            }
        }
        ++connections;
        auto conn = std::make_shared<Conn>();
        conn->socket = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, conn] { onData(conn); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void onData(const std::shared_ptr<Conn>& conn)
    {
        if (!conn->socket)
            return;
        conn->buffer += conn->socket->readAll();
        processBuffer(conn);
    }

    void processBuffer(const std::shared_ptr<Conn>& conn)
    {
        while (!conn->busy && conn->socket) {
            const qsizetype headEnd = conn->buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = conn->buffer.left(headEnd);
            const QList<QByteArray> lines = head.split('\n');
            TestHttpRequest req;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            const qsizetype length = req.header("Content-Length").toLongLong();
            const qsizetype bodyStart = headEnd + 4;
            if (conn->buffer.size() < bodyStart + length)
                return;
            req.body = conn->buffer.mid(bodyStart, length);
            conn->buffer.remove(0, bodyStart + length);

            const qsizetype qmark = req.target.indexOf('?');
            const QByteArray rawPath = qmark >= 0 ? req.target.left(qmark) : req.target;
            req.rawQuery = qmark >= 0 ? req.target.mid(qmark + 1) : QByteArray();
            req.path = QUrl::fromPercentEncoding(rawPath);
            req.query = QUrlQuery(QString::fromLatin1(req.rawQuery));

            requests.append(req);
            emit q->requestReceived();

            TestHttpHandler handler = routes.value({req.method, req.path});
            if (!handler)
                handler = routes.value({QByteArray(), req.path});
            if (!handler)
                handler = fallback;
            TestHttpReply reply = handler ? handler(req) : TestHttpReply::text("not found", 404);
            if (req.header("Connection").compare("close", Qt::CaseInsensitive) == 0)
                reply.closeAfter = true;
            if (reply.hang) {
                conn->busy = true; // stays silent on this connection for good
                return;
            }
            conn->busy = true;
            if (reply.delayMs > 0) {
                QTimer::singleShot(reply.delayMs, q, [this, conn, reply] { sendReply(conn, reply); });
                return;
            }
            sendReply(conn, reply);
        }
    }

    void sendReply(const std::shared_ptr<Conn>& conn, const TestHttpReply& reply)
    {
        if (!conn->socket)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [k, v] : reply.headers) {
            if (k.compare("Content-Length", Qt::CaseInsensitive) == 0)
                hasLength = true;
            head += k + ": " + v + "\r\n";
        }
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (reply.closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        conn->socket->write(head);

        QByteArray body = reply.body;
        bool stall = false;
        if (reply.stallAfterBytes >= 0 && reply.stallAfterBytes < body.size()) {
            body = body.left(reply.stallAfterBytes);
            stall = true;
        }
        QList<QByteArray> pieces;
        const qsizetype step = reply.chunkSize > 0 ? reply.chunkSize : qMax<qsizetype>(body.size(), 1);
        for (qsizetype i = 0; i < body.size(); i += step)
            pieces.append(body.mid(i, step));
        writePieces(conn, pieces, 0, reply, stall);
    }

    void writePieces(const std::shared_ptr<Conn>& conn, QList<QByteArray> pieces, qsizetype index,
                     TestHttpReply reply, bool stall)
    {
        if (!conn->socket)
            return;
        if (index < pieces.size()) {
            const QByteArray& piece = pieces[index];
            if (reply.chunked)
                conn->socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                conn->socket->write(piece);
            conn->socket->flush();
            if (reply.chunkSize > 0) {
                QTimer::singleShot(qMax(0, reply.pieceDelayMs), q, [this, conn, pieces, index, reply, stall] {
                    writePieces(conn, pieces, index + 1, reply, stall);
                });
                return;
            }
            writePieces(conn, pieces, index + 1, reply, stall);
            return;
        }
        if (stall)
            return; // connection kept open and silent; busy stays set
        if (reply.chunked)
            conn->socket->write("0\r\n\r\n");
        conn->socket->flush();
        if (reply.closeAfter) {
            conn->socket->disconnectFromHost();
            return;
        }
        conn->busy = false;
        processBuffer(conn);
    }
};

HttpsTestServer::HttpsTestServer(Mode mode, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->mode = mode;
    d->server.onIncoming = [this](qintptr handle) { d->accept(handle); };
    if (mode == Mode::Https) {
        d->cert = QSslCertificate(readKeyFile("server.pem"), QSsl::Pem);
        d->key = QSslKey(readKeyFile("server.key"), QSsl::Rsa, QSsl::Pem);
        if (d->key.isNull())
            d->key = QSslKey(readKeyFile("server.key"), QSsl::Ec, QSsl::Pem);
        if (d->cert.isNull() || d->key.isNull())
            qFatal("test server certificate or key unreadable");
    }
}

HttpsTestServer::~HttpsTestServer() = default;

bool HttpsTestServer::listen()
{
    return d->server.listen(QHostAddress::LocalHost, 0);
}

quint16 HttpsTestServer::port() const
{
    return d->server.serverPort();
}

QUrl HttpsTestServer::url(const QString& pathAndQuery, bool useLocalhost) const
{
    const QString scheme = d->mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
    const QString host = useLocalhost ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(port()).arg(pathAndQuery));
}

void HttpsTestServer::route(const QByteArray& method, const QString& path, TestHttpHandler handler)
{
    d->routes.insert({method, path}, std::move(handler));
}

void HttpsTestServer::setFallback(TestHttpHandler handler)
{
    d->fallback = std::move(handler);
}

QList<TestHttpRequest> HttpsTestServer::requests() const
{
    return d->requests;
}

TestHttpRequest HttpsTestServer::lastRequest() const
{
    return d->requests.isEmpty() ? TestHttpRequest{} : d->requests.last();
}

int HttpsTestServer::requestCount() const
{
    return int(d->requests.size());
}

void HttpsTestServer::clearRequests()
{
    d->requests.clear();
}

int HttpsTestServer::connectionCount() const
{
    return d->connections;
}

QByteArray HttpsTestServer::caPem()
{
    return readKeyFile("ca.pem");
}
