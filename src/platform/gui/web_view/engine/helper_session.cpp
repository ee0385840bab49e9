/*
 * Serves as the helper process's end of its local-socket link to the client. Once connected it
 * sends hello with the token, then feeds incoming bytes to a WebHelperProtocol::Reader and acts on
 * each decoded Message by its type, for the HelperPage that the page id names. Each page's signals
 * are connected back to messages tagged with the same id. The process quits when the last opened
 * page is closed, when the socket disconnects or fails, or when the reader reports a malformed
 * stream.
 */
#include "platform/gui/web_view/engine/helper_session.h"

#include "platform/gui/web_view/engine/helper_page.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonValue>
#include <QLocalSocket>
#include <QRect>

using namespace WebHelperProtocol;

namespace {

QJsonObject urlField(const QUrl &url) { return {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}; }

// Unknown or empty names fall back to ignore: "here" gives openHere, "outside" gives
// openExternally, and "" gives ignore.
WebNewWindow newWindowNamed(const QString &name)
{
    if (name == QLatin1String("here"))
        return WebNewWindow::openHere;
    if (name == QLatin1String("outside"))
        return WebNewWindow::openExternally;
    return WebNewWindow::ignore;
}

} // namespace

HelperSession::HelperSession(QString serverName, QString token, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName)), m_token(std::move(token)), m_socket(new QLocalSocket(this))
{
    connect(m_socket, &QLocalSocket::connected, this, [this] {
        send(Type::hello, 0, {{QStringLiteral("token"), m_token}});
    });
    connect(m_socket, &QLocalSocket::readyRead, this, &HelperSession::onReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, [this] { end(QStringLiteral("the client went away")); });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        end(QStringLiteral("connection to the client failed: %1").arg(m_socket->errorString()));
    });
}

void HelperSession::start() { m_socket->connectToServer(m_serverName); }

void HelperSession::onReadyRead()
{
    // A chunk may hold several messages or only part of one; the reader keeps partial bytes.
    // Complete messages are handled first, then a reader error ends the session.
    const QList<Message> messages = m_reader.feed(m_socket->readAll());
    for (const Message &message : messages)
        handle(message);
    if (!m_reader.error().isEmpty())
        end(m_reader.error());
}

void HelperSession::handle(const Message &message)
{
    const int id = message.page;
    if (message.type == Type::open) {
        openPage(id, message);
        return;
    }
    HelperPage *page = m_pages.value(id);
    // Pages are looked up only after open, which is the one message that creates one.
    if (!page)
        return; // closed meanwhile
    switch (message.type) {
    case Type::place: {
        // Fields arrive as numbers and are truncated to int; x 10.7 becomes 10.
        const QRect rect(int(message.number("x")), int(message.number("y")), int(message.number("width")),
                         int(message.number("height")));
        page->place(rect, message.flag("visible"));
        break;
    }
    case Type::load: page->load(QUrl(message.text("url"), QUrl::StrictMode)); break;
    case Type::stop: page->stop(); break;
    case Type::run: {
        // The client's request number is echoed in the result so it can match the answer to its
        // call.
        const int request = int(message.number("request"));
        page->runJavaScript(message.text("script"), [this, id, request](const QVariant &value) {
            send(Type::result, id,
                 {{QStringLiteral("request"), request}, {QStringLiteral("value"), QJsonValue::fromVariant(value)}});
        });
        break;
    }
    case Type::click: page->click(QPoint(int(message.number("x")), int(message.number("y")))); break;
    case Type::snapshot:
        // The PNG bytes travel base64-encoded inside a JSON string.
        send(Type::picture, id, {{QStringLiteral("png"), QString::fromLatin1(page->picture().toBase64())}});
        break;
    case Type::close: closePage(id); break;
    default:
        // What only the helper sends: not for it to act on.
        break;
    }
}

void HelperSession::send(Type type, int page, const QJsonObject &fields)
{
    // Frames are dropped silently once the connection is down, for example while end() runs after
    // a disconnect.
    if (m_socket->state() != QLocalSocket::ConnectedState)
        return;
    m_socket->write(encode({type, page, fields}));
}

void HelperSession::openPage(int id, const Message &message)
{
    // A second open for the same id is ignored, keeping the first page and its connections.
    if (m_pages.contains(id))
        return;
    WebViewPolicy policy;
    policy.home = message.text("home");
    policy.newWindow = newWindowNamed(message.text("newWindow"));
    auto *page = new HelperPage(policy, this);
    m_pages.insert(id, page);
    // From now on, emptying the page table ends the helper. A session that never had a page does
    // not end that way.
    m_hadPage = true;
    connect(page, &HelperPage::started, this, [this, id](const QUrl &u) { send(Type::started, id, urlField(u)); });
    connect(page, &HelperPage::loaded, this, [this, id](const QUrl &u) { send(Type::loaded, id, urlField(u)); });
    connect(page, &HelperPage::stopped, this, [this, id](const QUrl &u) { send(Type::stopped, id, urlField(u)); });
    connect(page, &HelperPage::moved, this, [this, id](const QUrl &u) { send(Type::moved, id, urlField(u)); });
    connect(page, &HelperPage::refused, this, [this, id](const QUrl &u) { send(Type::refused, id, urlField(u)); });
    connect(page, &HelperPage::outside, this, [this, id](const QUrl &u) { send(Type::outside, id, urlField(u)); });
    connect(page, &HelperPage::failed, this, [this, id](const QUrl &u, const QString &reason) {
        QJsonObject fields = urlField(u);
        fields.insert(QStringLiteral("reason"), reason);
        send(Type::failed, id, fields);
    });
    connect(page, &HelperPage::windowChanged, this, [this, id](quintptr window) {
        send(Type::window, id, {{QStringLiteral("window"), QString::number(window)}});
    });
    // The window is sent only where it can be embedded. The handle is carried as a decimal string,
    // which keeps every bit of a 64-bit value, unlike a JSON number.
    if (const quintptr window = page->embeddableWindow())
        send(Type::window, id, {{QStringLiteral("window"), QString::number(window)}});
}

void HelperSession::closePage(int id)
{
    delete m_pages.take(id);
    if (m_pages.isEmpty() && m_hadPage)
        end({});
}

void HelperSession::end(const QString &why)
{
    if (!why.isEmpty())
        qWarning().noquote() << "[web_view] page helper ends:" << why;
    // The pages are deleted before the flush, so their final signals can still be sent while the
    // socket is connected; quit takes effect once control returns to the event loop.
    qDeleteAll(m_pages);
    m_pages.clear();
    m_socket->flush();
    QCoreApplication::quit();
}
