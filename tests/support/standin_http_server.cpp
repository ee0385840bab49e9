#include "support/standin_http_server.h"

#include <utility>

StandinReply &StandinReply::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

void StandinHold::open()
{
    m_open = true;
    // Empties the list before sending. A send that parks again then meets an open hold and goes
    // out at once, instead of changing the list being walked.
    const QList<std::function<void()>> parked = std::exchange(m_parked, {});
    for (const auto &send : parked)
        send();
}

void StandinHold::park(std::function<void()> send)
{
    if (m_open) {
        send();
        return;
    }
    // Counts every parked reply and never goes down, so held() still includes the replies that
    // open() has sent.
    ++m_held;
    m_parked.append(std::move(send));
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
    // Goes through header(), which appends, so a later header("Content-Type", ...) adds a second
    // header rather than replacing this one.
    r.header("Content-Type", contentType);
    return r;
}

struct StandinHttpServer::Impl {
    StandinHandler handler;
    int requests = 0;
    // Last member: goes first, while the handler its callback uses still exists.
    LoopbackHttpCore core;

    explicit Impl(Mode mode)
        : core({mode == Mode::Https ? LoopbackHttpCore::Transport::Tls : LoopbackHttpCore::Transport::Plain,
                /*requireKeys=*/false})
    {
    }

    void onRequest(const LoopbackHttpRequest &parsed, const LoopbackHttpCore::Responder &responder)
    {
        const StandinRequest req{parsed};
        ++requests;
        // With no handler set, every request gets a plain-text 404 and is still counted.
        const StandinReply reply = handler ? handler(req) : StandinReply::bytes("no handler", "text/plain", 404);
        if (reply.abort) {
            responder.drop();
            return;
        }
        if (reply.hang)
            return; // never answered; the connection stays open
        LoopbackHttpResponse response;
        response.status = reply.status;
        response.headers = reply.headers;
        response.body = reply.body;
        response.delayMs = reply.delayMs;
        response.chunkSize = reply.chunkSize;
        response.pieceDelayMs = reply.pieceDelayMs;
        response.chunked = reply.chunked;
        response.stallAfterBytes = reply.stallAfterBytes;
        response.closeAfter = reply.closeAfter;
        if (reply.hold) {
            // The lambda captures copies of the responder and the response, so they outlive this
            // call until the hold opens.
            reply.hold->park([responder, response] { responder.answer(response); });
            return;
        }
        responder.answer(response);
    }
};

StandinHttpServer::StandinHttpServer(Mode mode, QObject *parent) : QObject(parent), d(std::make_unique<Impl>(mode))
{
    // Captures this and reaches the handler through d; the core is a member of d, so the callback
    // cannot outlive the data it uses.
    d->core.setRequestCallback([this](const LoopbackHttpRequest &req, const LoopbackHttpCore::Responder &responder) {
        d->onRequest(req, responder);
    });
}

StandinHttpServer::~StandinHttpServer() = default;

bool StandinHttpServer::listen(quint16 port) { return d->core.listen(port); }

quint16 StandinHttpServer::port() const { return d->core.port(); }

void StandinHttpServer::setHandler(StandinHandler handler) { d->handler = std::move(handler); }

int StandinHttpServer::requestCount() const { return d->requests; }
