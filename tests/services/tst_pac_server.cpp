/*
 * Tests PacServer, which serves one PAC script over HTTP on localhost. Any request, whatever its
 * path, method or line endings, gets a 200 response with the PAC content type and the script as
 * body; this is checked both over raw sockets and through QNetworkAccessManager. Listening on a
 * taken port throws PacServerError and leaves the server not listening. close frees the port for
 * an immediate new listen with a new script.
 */
#include "services/pac_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Plain ASCII, so toLatin1 gives the exact bytes the server should send.
const QString kScript = QStringLiteral("function FindProxyForURL(url, host) {\n  return \"DIRECT\";\n}\n");

// One raw request; returns everything the server sent until it closed. The
// server runs on this thread, so the client waits through the event loop.
void rawRequestInto(quint16 port, const QByteArray &request, QByteArray *out)
{
    QTcpSocket socket;
    QByteArray reply;
    // Bytes are collected as they arrive, and the request is written only once the socket has
    // connected.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    // Watching errorOccurred as well lets a refused connection end the wait, as after close in
    // closeAndListenAgain, which leaves the reply empty.
    QSignalSpy failed(&socket, &QTcpSocket::errorOccurred);
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits up to 10 s while running the event loop, which lets the server on this same thread
    // accept and answer.
    QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty() || !failed.isEmpty(), 10000);
    // Drains any bytes still buffered when the disconnect arrived.
    reply += socket.readAll();
    *out = reply;
}

// QTRY_ macros return from the function they sit in, so the waiting lives in a void helper and the
// bytes come out through a pointer.
QByteArray rawRequest(quint16 port, const QByteArray &request)
{
    QByteArray reply;
    rawRequestInto(port, request, &reply);
    return reply;
}
} // namespace

class TestPacServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fixedAddress();
    void everyRequestGetsTheScript_data();
    void everyRequestGetsTheScript();
    void throughQtNetwork();
    void portInUseThrows();
    void closeAndListenAgain();
};

void TestPacServer::fixedAddress()
{
    // The fixed port and the /proxy.pac path together make up the URL handed to clients.
    QCOMPARE(PacServer::defaultPort, quint16(17890));
    QCOMPARE(PacServer::urlFor(PacServer::defaultPort), QStringLiteral("http://127.0.0.1:17890/proxy.pac"));
}

void TestPacServer::everyRequestGetsTheScript_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("pac path") << QByteArray("GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // HTTP/1.0, POST and a query string: none of the path, method or version is checked before
    // answering.
    QTest::newRow("other path and method") << QByteArray("POST /wpad.dat?x=1 HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    // Line ends without carriage returns still get an answer.
    QTest::newRow("bare line feeds") << QByteArray("GET /x HTTP/1.1\n\n");
}

void TestPacServer::everyRequestGetsTheScript()
{
    QFETCH(QByteArray, request);
    PacServer server;
    // Port 0 lets the OS choose a free port, and port() reports the one actually bound.
    server.listen(kScript, 0);
    QVERIFY(server.isListening());
    const QByteArray reply = rawRequest(server.port(), request);
    // The headers end at the first blank line; split > 0 also requires a non-empty status line.
    const int split = reply.indexOf("\r\n\r\n");
    QVERIFY2(split > 0, reply.constData());
    // Splitting on \n leaves \r on each header line, which is why the status is trimmed and the
    // Content-Type check includes \r.
    const QList<QByteArray> head = reply.left(split).split('\n');
    QCOMPARE(head.value(0).trimmed(), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(head.contains("Content-Type: application/x-ns-proxy-autoconfig\r"));
    // The body is exactly the script, with nothing after it.
    QCOMPARE(reply.mid(split + 4), kScript.toLatin1());
}

void TestPacServer::throughQtNetwork()
{
    PacServer server;
    server.listen(kScript, 0);
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(PacServer::urlFor(server.port())));
    // HTTP/2 is turned off so Qt sends a plain HTTP/1.1 request.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("application/x-ns-proxy-autoconfig"));
    QCOMPARE(reply->readAll(), kScript.toLatin1());
    // The reply belongs to the manager and is released through the event loop.
    reply->deleteLater();
}

void TestPacServer::portInUseThrows()
{
    QTcpServer taken;
    // This QTcpServer keeps the OS-chosen port bound, so PacServer must fail to bind it.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    PacServer server;
    QVERIFY_THROWS_EXCEPTION(PacServerError, server.listen(kScript, taken.serverPort()));
    // A failed listen leaves the server not listening.
    QVERIFY(!server.isListening());
}

void TestPacServer::closeAndListenAgain()
{
    PacServer server;
    server.listen(kScript, 0);
    const quint16 port = server.port();
    server.close();
    QVERIFY(!server.isListening());
    // After close the port sends nothing back: the connection is either refused or closed with no
    // bytes.
    QVERIFY(rawRequest(port, "GET / HTTP/1.1\r\n\r\n").isEmpty());
    // The same port can be bound again at once, with a new script.
    const QString next = QStringLiteral("function FindProxyForURL(u, h) { return \"PROXY 127.0.0.1:10808\"; }");
    server.listen(next, port);
    const QByteArray reply = rawRequest(port, "GET /proxy.pac HTTP/1.1\r\n\r\n");
    // Checked with endsWith because the headers come before the new body.
    QVERIFY(reply.endsWith(next.toLatin1()));
}

QTEST_GUILESS_MAIN(TestPacServer)
#include "tst_pac_server.moc"
