/*
 * Runs a small HTTP/1.1 server on loopback over TLS or plain TCP for tests. The server subclass
 * hands each accepted descriptor to accept(), which wraps it in a socket and a shared Connection.
 * Each readyRead goes through onData() into the connection's buffer, and process() cuts out
 * complete requests and passes each to the callback with a Responder. answer() reaches sendNow(),
 * possibly after a timer; sendNow() writes the head and hands the body to writePieces(), whose
 * last step calls finish() to clear busy and re-enter process(). The busy and parsing flags allow
 * one request in flight per connection and stop process() from re-entering itself.
 */
#include "support/loopback_http_core.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Gives the reason phrase for the status line; any code not listed gets the generic "Status", so
// 418 yields "HTTP/1.1 418 Status".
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

// Forwards each accepted descriptor to onIncoming instead of queueing it, so onIncoming must be
// set before listening, as the core's constructor does.
class _LoopbackTcpServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr handle) override { onIncoming(handle); }
};

} // namespace

// Searches linearly in arrival order, so with duplicate headers the first one wins. An absent
// header gives an empty array, which makes Content-Length read as 0 in process().
QByteArray LoopbackHttpRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// rawQuery is read as Latin-1 so its percent escapes stay intact until QUrlQuery decodes them; a
// missing key gives an empty string.
QString LoopbackHttpRequest::queryValue(const QString &key) const
{
    return QUrlQuery(QString::fromLatin1(rawQuery)).queryItemValue(key, QUrl::FullyDecoded);
}

struct LoopbackHttpCore::Connection {
    // This guarded pointer becomes null once the socket deletes itself after disconnecting, which
    // every parse and send step checks.
    QPointer<QTcpSocket> socket;
    // Holds bytes received but not yet consumed as a complete request; it may hold several
    // pipelined requests.
    QByteArray buffer;
    bool busy = false;    // a request is being answered (maybe delayed, stalled or hung)
    bool parsing = false; // process() runs: an answer given right away lets its loop go on
};

struct LoopbackHttpCore::Impl {
    Options options;
    _LoopbackTcpServer server;
    QSslCertificate cert;
    QSslKey key;
    RequestCallback callback;
    // Counts sockets that adopted a descriptor; it is never decremented.
    int connections = 0;
};

LoopbackHttpCore::Responder::Responder(LoopbackHttpCore *core, std::shared_ptr<Connection> conn)
    : m_core(core), m_conn(std::move(conn))
{
}

// Does nothing once the core is gone or the socket deleted. A delayed answer captures the core
// pointer, connection and response and rechecks the core when the timer fires; the timer's context
// is the core, so it is dropped along with it.
void LoopbackHttpCore::Responder::answer(const LoopbackHttpResponse &response) const
{
    if (!m_core || !m_conn->socket)
        return;
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, m_core, [core = m_core, conn = m_conn, response] {
            if (core)
                core->sendNow(conn, response);
        });
        return;
    }
    m_core->sendNow(m_conn, response);
}

void LoopbackHttpCore::Responder::drop() const
{
    // The connection stays busy, so nothing more is read from it.
    if (m_conn->socket)
        m_conn->socket->abort();
}

// For TLS, the PEM certificate and key are read here. The key is parsed as RSA and, when keys are
// required and that fails, again as EC. Without requireKeys a null certificate or key is kept, and
// handshakes fail later.
LoopbackHttpCore::LoopbackHttpCore(Options options, QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->options = options;
    d->server.onIncoming = [this](qintptr handle) { accept(handle); };
    if (options.transport == Transport::Tls) {
        const bool required = options.requireKeys;
        d->cert = QSslCertificate(readKeyFile("server.pem", required), QSsl::Pem);
        d->key = QSslKey(readKeyFile("server.key", required), QSsl::Rsa, QSsl::Pem);
        if (required) {
            if (d->key.isNull())
                d->key = QSslKey(readKeyFile("server.key", required), QSsl::Ec, QSsl::Pem);
            if (d->cert.isNull() || d->key.isNull())
                qFatal("test server certificate or key unreadable");
        }
    }
}

LoopbackHttpCore::~LoopbackHttpCore() = default;

bool LoopbackHttpCore::listen(quint16 port) { return d->server.listen(QHostAddress::LocalHost, port); }

quint16 LoopbackHttpCore::port() const { return d->server.serverPort(); }

int LoopbackHttpCore::connectionCount() const { return d->connections; }

void LoopbackHttpCore::setRequestCallback(RequestCallback callback) { d->callback = std::move(callback); }

QByteArray LoopbackHttpCore::readKeyFile(const char *name, bool required)
{
    QFile f(QStringLiteral(ORVEX_TEST_KEYS_DIR "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        if (required)
            qFatal("test key file missing: %s", name);
        return {};
    }
    return f.readAll();
}

// A descriptor that cannot be adopted is deleted and silently ignored, so it is not counted.
void LoopbackHttpCore::accept(qintptr handle)
{
    QTcpSocket *socket = nullptr;
    if (d->options.transport == Transport::Tls) {
        auto *ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(handle)) {
            delete ssl;
            return;
        }
        ssl->setLocalCertificate(d->cert);
        ssl->setPrivateKey(d->key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
    }
    ++d->connections;
    auto conn = std::make_shared<Connection>();
    conn->socket = socket;
    // The lambda keeps the Connection alive as long as the socket lives; on disconnect the socket
    // deletes itself, which nulls conn->socket.
    connect(socket, &QTcpSocket::readyRead, this, [this, conn] { onData(conn); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttpCore::onData(const std::shared_ptr<Connection> &conn)
{
    if (!conn->socket)
        return;
    // Reads everything even while busy: the bytes of a later request wait in the buffer until
    // finish() calls process() again.
    conn->buffer += conn->socket->readAll();
    process(conn);
}

void LoopbackHttpCore::process(const std::shared_ptr<Connection> &conn)
{
    // Guards against re-entry. An answer sent synchronously from the callback calls finish() and
    // so process() inside this loop; that call returns here, and the outer loop sees busy cleared
    // and parses the next request.
    if (conn->parsing)
        return;
    conn->parsing = true;
    while (!conn->busy && conn->socket) {
        const qsizetype headEnd = conn->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        // Splits the head on LF; trimmed() then removes each trailing CR, so CRLF heads parse.
        const QList<QByteArray> lines = conn->buffer.left(headEnd).split('\n');
        LoopbackHttpRequest req;
        // The request line "GET /a?x=1 HTTP/1.1" gives method "GET" and target "/a?x=1"; value()
        // yields empty arrays for a short line.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or starting with one, are dropped.
            if (colon > 0)
                req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or non-numeric Content-Length gives 0, meaning no body.
        const qsizetype length = req.header("Content-Length").toLongLong();
        const qsizetype bodyStart = headEnd + 4;
        // For example, with the head ending at 40 and a length of 10, the request needs 54 bytes
        // (40 + 4 + 10). With fewer, the loop waits for more data and reparses the head next time.
        if (conn->buffer.size() < bodyStart + length)
            break;
        req.body = conn->buffer.mid(bodyStart, length);
        // Consumes exactly this request, leaving any pipelined follow-on at the start of the
        // buffer.
        conn->buffer.remove(0, bodyStart + length);

        // For example, target "/a%20b?x=%2B" gives path "/a b" and rawQuery "x=%2B".
        const qsizetype qmark = req.target.indexOf('?');
        const QByteArray rawPath = qmark >= 0 ? req.target.left(qmark) : req.target;
        req.rawQuery = qmark >= 0 ? req.target.mid(qmark + 1) : QByteArray();
        req.path = QUrl::fromPercentEncoding(rawPath);

        // Busy is set before the callback so that an answer given right away can clear it again
        // through finish().
        conn->busy = true;
        const Responder responder(this, conn);
        if (d->callback) {
            d->callback(req, responder);
        } else {
            LoopbackHttpResponse notFound;
            notFound.status = 404;
            notFound.body = "not found";
            responder.answer(notFound);
        }
    }
    conn->parsing = false;
}

void LoopbackHttpCore::finish(const std::shared_ptr<Connection> &conn)
{
    conn->busy = false;
    process(conn); // a no-op while process() is already looping over this connection
}

void LoopbackHttpCore::sendNow(const std::shared_ptr<Connection> &conn, const LoopbackHttpResponse &response)
{
    if (!conn->socket)
        return;
    // For example, status 204 gives "HTTP/1.1 204 No Content\r\n".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[k, v] : response.headers) {
        if (k.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
        head += k + ": " + v + "\r\n";
    }
    // Chunked takes precedence, so no Content-Length is added, though a caller-set one is still
    // written.
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    conn->socket->write(head);

    QByteArray body = response.body;
    bool stall = false;
    // For example, with a 10-byte body and stallAfterBytes 4, only the first 4 bytes go out and
    // the connection stays busy. A value at or above the body size sends the whole body normally.
    if (response.stallAfterBytes >= 0 && response.stallAfterBytes < body.size()) {
        body = body.left(response.stallAfterBytes);
        stall = true;
    }
    QList<QByteArray> pieces;
    // Without chunkSize the whole body is one piece. qMax keeps the step at least 1, so an empty
    // body yields no pieces. With 10 bytes and chunkSize 4 the pieces are 4, 4 and 2.
    const qsizetype step = response.chunkSize > 0 ? response.chunkSize : qMax<qsizetype>(body.size(), 1);
    for (qsizetype i = 0; i < body.size(); i += step)
        pieces.append(body.mid(i, step));
    writePieces(conn, pieces, 0, response, stall);
}

// The arguments are taken by value because they are captured into the timer lambda that writes the
// next piece.
void LoopbackHttpCore::writePieces(const std::shared_ptr<Connection> &conn, QList<QByteArray> pieces, qsizetype index,
                                   LoopbackHttpResponse response, bool stall)
{
    if (!conn->socket)
        return;
    if (index < pieces.size()) {
        const QByteArray &piece = pieces[index];
        // Chunked framing is the size in hex, CRLF, the data, CRLF; for example, a 26-byte piece
        // starts with "1a\r\n".
        if (response.chunked)
            conn->socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            conn->socket->write(piece);
        conn->socket->flush();
        // With chunkSize set, each following piece waits pieceDelayMs on a timer, with negatives
        // treated as 0; otherwise the next piece is written directly.
        if (response.chunkSize > 0) {
            QTimer::singleShot(qMax(0, response.pieceDelayMs), this, [this, conn, pieces, index, response, stall] {
                writePieces(conn, pieces, index + 1, response, stall);
            });
            return;
        }
        writePieces(conn, pieces, index + 1, response, stall);
        return;
    }
    if (stall)
        return; // connection kept open and silent; busy stays set
    // The zero-length chunk ends a chunked body.
    if (response.chunked)
        conn->socket->write("0\r\n\r\n");
    conn->socket->flush();
    // Closing answers never reach finish(): the connection stays busy, so no further buffered
    // request is parsed before it goes.
    if (response.closeAfter) {
        conn->socket->disconnectFromHost();
        return;
    }
    finish(conn);
}
