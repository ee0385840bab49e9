/*
 * Downloads a small image over HTTPS within hard caps on size and total time, giving none on any
 * failure. fetch() checks the URL with isAllowed() and streams the body into a shared buffer. The
 * data callback cancels the request once the running total would pass kMaxBytes, and a single-shot
 * timer cancels it after kTimeoutMs whatever the byte rate.
 */
#include "services/remote_image_fetcher.h"

#include "platform/errors/exception_text.h"
#include "platform/http/http_client.h"
#include "platform/logging/log_categories.h"

#include <QTimer>

#include <functional>
#include <memory>

// The scheme compare ignores case, so an upper-case HTTPS passes.
bool RemoteImageFetcher::isAllowed(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

QCoro::Task<std::optional<QByteArray>> RemoteImageFetcher::fetch(QUrl url)
{
    if (!isAllowed(url)) {
        qCDebug(lcUi).noquote() << "[ui] icon refused: not an https address";
        co_return std::nullopt;
    }
    HttpClientOptions options;
    options.connectTimeoutMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    HttpClient client(options);
    HttpRequest request;
    request.path = url.toString();
    HttpCancelToken cancel;
    request.cancelToken = cancel;
    // A slow trickle of bytes would keep the receive time-out from firing.
    auto deadline = std::make_shared<QTimer>();
    deadline->setSingleShot(true);
    QObject::connect(deadline.get(), &QTimer::timeout, [cancel]() mutable { cancel.cancel(); });
    deadline->start(kTimeoutMs);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    // Named, not a temporary inside the co_await: the compiler would destroy
    // such a temporary twice.
    const std::function<void(const QByteArray &)> onData = [body, tooLarge, cancel](const QByteArray &data) mutable {
        if (*tooLarge)
            return;
        // Example: 500 KiB held plus a 20 KiB chunk is 520 KiB, over the 512 KiB cap, so the body
        // is cleared and the stream cancelled.
        if (body->size() + data.size() > kMaxBytes) {
            *tooLarge = true;
            body->clear();
            cancel.cancel();
            return;
        }
        body->append(data);
    };
    try {
        co_await client.stream(request, onData);
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "[ui] icon not loaded:"
                                << (*tooLarge ? QStringLiteral("larger than the cap") : exceptionText(e));
        co_return std::nullopt;
    }
    deadline->stop();
    // An empty body is also a failure, so callers only ever get bytes.
    if (*tooLarge || body->isEmpty())
        co_return std::nullopt;
    co_return *body;
}
