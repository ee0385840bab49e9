/*
 * Runs the page helper program as a child process and carries the traffic of every WebView page
 * over one local socket. Pages register with addPage and get an id; the first addPage, or a load
 * while no helper runs, starts a Run: a user-only local server, a random token written to the
 * helper's stdin, and a timer waiting for hello. Until a hello with the right token arrives, opens
 * wait and other messages queue; then every page is opened, its latest place is sent and the queue
 * is flushed. Later messages go to the WebView named by their page id. A failure drops the Run
 * through letGo and calls helperFailed on each view.
 */
#include "platform/gui/web_view/web_helper_client.h"

#include "platform/crypto/crypto.h"
#include "platform/gui/web_view/web_view.h"
#include "platform/logging/log_categories.h"
#include "platform/process/process_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

using namespace WebHelperProtocol;

namespace {
// Looked up next to the application's executable unless a program path is set.
constexpr const char *kHelperName = "orvex_web";
// A helper let go that has not ended by then is ended.
constexpr int kLeaveMs = 10000;
} // namespace

// Everything belonging to one helper process. It is replaced as a whole, and each callback
// compares m_run with the Run it captured, so callbacks from an earlier Run do nothing.
struct WebHelperClient::Run {
    QProcess *process = nullptr;
    QLocalServer *server = nullptr;
    QLocalSocket *socket = nullptr;
    QTimer *helloTimer = nullptr;
    Reader reader;
    QByteArray token;
    // Set only after a hello carrying the matching token; until then nothing is written to the
    // socket.
    bool ready = false;
    // Frames sent before ready, apart from place, which is kept per page instead.
    QList<QByteArray> queued;
};

WebHelperClient &WebHelperClient::instance()
{
    // The client is parented to the application; if it is ever deleted, the guard goes null and
    // the next call makes a new one.
    static QPointer<WebHelperClient> client;
    if (!client)
        client = new WebHelperClient(QCoreApplication::instance());
    return *client;
}

WebHelperClient::WebHelperClient(QObject *parent) : QObject(parent) {}

WebHelperClient::~WebHelperClient() = default;

QString WebHelperClient::program() const
{
    // A configured path is used only if it is executable; otherwise the result is empty, with no
    // fallback search.
    if (!m_program.isEmpty())
        return QFileInfo(m_program).isExecutable() ? m_program : QString();
    return QStandardPaths::findExecutable(QLatin1String(kHelperName), {QCoreApplication::applicationDirPath()});
}

qint64 WebHelperClient::processId() const { return m_run && m_run->process ? m_run->process->processId() : 0; }

int WebHelperClient::addPage(WebView *view, const QJsonObject &openFields)
{
    // Ids only grow, so an id is never reused for another page while this object lives.
    const int id = m_nextPage++;
    m_pages.insert(id, Page{view, openFields, {}});
    // With a Run that is not yet ready nothing is written: the hello handler opens every
    // registered page.
    if (m_run && m_run->ready)
        write(encode({Type::open, id, openFields}));
    else if (!m_run)
        startRun(); // it opens every page once it is ready
    return id;
}

void WebHelperClient::removePage(int page)
{
    // Unknown ids are ignored. A page removed before the helper is ready was never opened there,
    // so no close is sent.
    if (!m_pages.remove(page))
        return;
    if (m_run && m_run->ready)
        write(encode({Type::close, page, {}}));
    if (m_pages.isEmpty())
        letGo();
}

void WebHelperClient::send(Type type, int page, const QJsonObject &fields)
{
    auto it = m_pages.find(page);
    if (it == m_pages.end())
        return;
    // The latest place is remembered even when it is also sent, so a helper started later can be
    // given it right after the open; two places before ready leave only the second.
    if (type == Type::place)
        it->place = fields;
    if (!m_run) {
        // Only a load starts a helper; the rest is about a page it would not have.
        if (type != Type::load)
            return;
        startRun();
    }
    if (m_run->ready)
        write(encode({type, page, fields}));
    else if (type != Type::place) // the latest place goes out with the open
        m_run->queued.append(encode({type, page, fields}));
}

void WebHelperClient::write(const QByteArray &frame)
{
    if (m_run && m_run->socket)
        m_run->socket->write(frame);
}

// Failures are delivered through a zero-delay timer, so addPage or send returns first with m_run
// set, and the check drops them if the Run was replaced meanwhile.
void WebHelperClient::startRun()
{
    m_run = std::make_unique<Run>();
    Run *run = m_run.get();
    const QString path = program();
    // The token is hex-encoded, two characters per byte, and is compared against the hello's token
    // field.
    run->token = Crypto::randomBytes(24).toHex();
    run->server = new QLocalServer(this);
    // Only this user may connect; the name is not guessable either.
    run->server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QStringLiteral("orvex_web-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QString::fromLatin1(Crypto::randomBytes(8).toHex()));
    if (path.isEmpty()) {
        QTimer::singleShot(0, this, [this, run] {
            if (m_run.get() == run)
                failRun(QStringLiteral("the page helper program is missing"));
        });
        return;
    }
    if (!run->server->listen(name)) {
        const QString why = QStringLiteral("cannot listen for the page helper: %1").arg(run->server->errorString());
        QTimer::singleShot(0, this, [this, run, why] {
            if (m_run.get() == run)
                failRun(why);
        });
        return;
    }
    connect(run->server, &QLocalServer::newConnection, this, &WebHelperClient::onConnection);

    run->helloTimer = new QTimer(this);
    run->helloTimer->setSingleShot(true);
    connect(run->helloTimer, &QTimer::timeout, this, [this, run] {
        if (m_run.get() == run)
            failRun(QStringLiteral("the page helper did not answer in time"));
    });
    // If no valid hello arrives within kStartMs, the Run fails.
    run->helloTimer->start(kStartMs);

    run->process = new QProcess(this);
    // Its diagnostics join the client's own.
    run->process->setProcessChannelMode(QProcess::ForwardedChannels);
    ProcessGuard::prepare(*run->process);
    connect(run->process, &QProcess::started, this, [this, run] {
        ProcessGuard::adopt(*run->process);
        // The token goes through stdin, and closing the channel marks the end of that input.
        run->process->write(run->token + '\n');
        run->process->closeWriteChannel();
        qCDebug(lcWebView).noquote() << "[web_view] page helper started, pid" << run->process->processId();
    });
    connect(run->process, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
        // Only failure to start is handled here; a crash or exit later arrives through finished.
        if (m_run.get() == run && error == QProcess::FailedToStart)
            failRun(QStringLiteral("the page helper cannot start: %1").arg(run->process->errorString()));
    });
    connect(run->process, &QProcess::finished, this, [this, run](int code, QProcess::ExitStatus status) {
        if (m_run.get() == run)
            failRun(QStringLiteral("the page helper ended (%1 %2)")
                        .arg(status == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exit"))
                        .arg(code));
    });
    run->process->start(path, {QStringLiteral("--socket"), name});
}

void WebHelperClient::onConnection()
{
    Run *run = m_run.get();
    if (!run)
        return;
    while (QLocalSocket *socket = run->server->nextPendingConnection()) {
        // Only the first connection is kept; any later one is aborted.
        if (run->socket) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        run->socket = socket;
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &WebHelperClient::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, this, [this, run] {
            if (m_run.get() == run)
                failRun(QStringLiteral("the page helper closed the connection"));
        });
        // Data may already be waiting before readyRead was connected, so a read is scheduled.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &WebHelperClient::onReadyRead);
    }
}

void WebHelperClient::onReadyRead()
{
    Run *run = m_run.get();
    if (!run || !run->socket)
        return;
    const QList<Message> messages = run->reader.feed(run->socket->readAll());
    for (const Message &message : messages) {
        // A view's handler may remove pages or fail the Run, replacing m_run; the remaining
        // messages belong to a Run that is gone.
        if (m_run.get() != run)
            return;
        if (!run->ready) {
            if (message.type != Type::hello || message.text("token").toLatin1() != run->token) {
                failRun(QStringLiteral("the page helper did not introduce itself"));
                return;
            }
            run->ready = true;
            run->helloTimer->stop();
            // Once the helper is verified, the server accepts no more connections.
            run->server->close();
            // Every page is opened before its place and before any queued frame, because the
            // helper drops messages for pages it does not have.
            for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
                write(encode({Type::open, it.key(), it->open}));
                if (!it->place.isEmpty())
                    write(encode({Type::place, it.key(), it->place}));
            }
            for (const QByteArray &frame : std::as_const(run->queued))
                write(frame);
            run->queued.clear();
            continue;
        }
        const auto page = m_pages.constFind(message.page);
        // Messages for unknown pages, or for a view already gone, are dropped.
        if (page != m_pages.cend() && page->view)
            page->view->onHelperMessage(message);
    }
    if (m_run.get() == run && !run->reader.error().isEmpty())
        failRun(run->reader.error());
}

void WebHelperClient::failRun(const QString &why)
{
    qCWarning(lcWebView).noquote() << "[web_view]" << why;
    // Pages stay registered, so a later load starts a new helper that reopens them all.
    letGo();
    // A page may close (and so change the list) when told.
    QList<QPointer<WebView>> views;
    for (const Page &page : std::as_const(m_pages))
        views.append(page.view);
    for (const QPointer<WebView> &view : views)
        if (view)
            view->helperFailed(why);
}

void WebHelperClient::letGo()
{
    // m_run is null from here on, so any callback still due from this Run sees a mismatch and does
    // nothing.
    std::unique_ptr<Run> run = std::move(m_run);
    if (!run)
        return;
    delete run->helloTimer;
    if (run->server)
        run->server->deleteLater();
    if (run->socket) {
        // The helper ends once its last page is closed or the connection goes.
        run->socket->disconnect(this);
        run->socket->flush();
        run->socket->disconnectFromServer();
        run->socket->deleteLater();
    }
    if (QProcess *process = run->process) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // A helper that never said hello is killed now; one that did is given kLeaveMs to end on
        // its own after the connection goes.
        if (!run->ready)
            process->kill();
        else
            QTimer::singleShot(kLeaveMs, process, [process] { process->kill(); });
    }
}
