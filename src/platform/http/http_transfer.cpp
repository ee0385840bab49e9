#include "platform/http/http_transfer.h"

#include <QFile>
#include <QNetworkReply>
#include <QSslError>
#include <QStringList>

namespace {
// Error replies travel with the HttpError in memory; a runaway one is cut.
constexpr qsizetype kMaxErrorBodyBytes = 4 * 1024 * 1024;

// Writes all of data. The system may take only part of a write (the disk
// filling up, a size limit) without reporting an error; the write of the
// rest then fails with the system's reason, which the file's error names.
bool writeAll(QFile &file, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += qsizetype(n);
    }
    return true;
}

QString writeFailureText(const QFile &file)
{
    const QString reason = file.error() == QFileDevice::NoError ? QStringLiteral("写入未完成") : file.errorString();
    return QStringLiteral("无法写入下载文件: ") + HttpError::sanitize(reason);
}
} // namespace

HttpTransfer::HttpTransfer(QNetworkReply *reply, Limits limits, bool hasBody, bool decodeBody, QObject *parent)
    : QObject(parent), m_reply(reply), m_limits(limits), m_hasBody(hasBody), m_decodeBody(decodeBody)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpTransfer::onTimeout);

    connect(reply, &QNetworkReply::encrypted, this, &HttpTransfer::onConnected);
    // requestSent comes once the request head is out, long before a large
    // body is; the body counts as sent when uploadProgress reaches its total.
    connect(reply, &QNetworkReply::requestSent, this, &HttpTransfer::onConnected);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (sent <= 0)
            return;
        if (total > 0 && sent >= total)
            m_uploadDone = true;
        onConnected();
        if (m_phase == Phase::Send) {
            if (m_uploadDone)
                enterPhase(Phase::Receive);
            else
                restartTimer();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        onConnected();
        enterPhase(Phase::Receive);
    });
    connect(reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64) {
        if (m_phase == Phase::Receive)
            restartTimer();
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        // Direct: the errors must be ignored before the signal returns.
        if (m_peerTrusted && m_reply &&
            m_peerTrusted(m_reply->url(), m_reply->sslConfiguration().peerCertificateChain())) {
            m_reply->ignoreSslErrors(errors);
            return;
        }
        m_sslErrorsSeen = true;
        QStringList texts;
        for (const auto &e : errors)
            texts.append(e.errorString());
        m_sslErrorText = texts.join(QStringLiteral("; "));
    });
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (!m_redirectAllowed || !m_reply)
            return; // the manager's own policy decided
        if (m_redirectAllowed(target))
            Q_EMIT m_reply->redirectAllowed();
        else
            abortWith(HttpErrorKind::BadResponse, QStringLiteral("拒绝重定向到该地址"));
    });
    connect(reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    connect(reply, &QObject::destroyed, this, [this] {
        if (!m_done) {
            m_abortKind = HttpErrorKind::Cancelled;
            m_abortMessage = QStringLiteral("请求已取消");
            finish();
        }
    });

    enterPhase(Phase::Connect);
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::setFileSink(QString filePath)
{
    m_sink = Sink::File;
    m_filePath = std::move(filePath);
}

void HttpTransfer::setCallbackSink(std::function<void(const QByteArray &)> onData)
{
    m_sink = Sink::Callback;
    m_onData = std::move(onData);
}

void HttpTransfer::setProgress(std::function<void(qint64, qint64)> progress) { m_progress = std::move(progress); }

void HttpTransfer::setPeerCheck(std::function<bool(const QUrl &, const QList<QSslCertificate> &)> trusted)
{
    m_peerTrusted = std::move(trusted);
}

void HttpTransfer::setRedirectCheck(std::function<bool(const QUrl &)> allowed)
{
    m_redirectAllowed = std::move(allowed);
}

void HttpTransfer::cancel() { abortWith(HttpErrorKind::Cancelled, QStringLiteral("请求已取消")); }

void HttpTransfer::enterPhase(Phase phase)
{
    m_phase = phase;
    restartTimer();
}

void HttpTransfer::restartTimer()
{
    if (m_done)
        return;
    int ms = 0;
    switch (m_phase) {
    case Phase::Connect: ms = m_limits.connectMs; break;
    case Phase::Send: ms = m_limits.sendMs; break;
    case Phase::Receive: ms = m_limits.receiveMs; break;
    }
    if (ms > 0)
        m_timer.start(ms);
    else
        m_timer.stop();
}

void HttpTransfer::onConnected()
{
    if (m_phase != Phase::Connect)
        return;
    enterPhase(m_hasBody && !m_uploadDone ? Phase::Send : Phase::Receive);
}

void HttpTransfer::onTimeout()
{
    switch (m_phase) {
    case Phase::Connect:
        abortWith(HttpErrorKind::ConnectionTimeout,
                  QStringLiteral("连接超时（%1 毫秒内未建立连接）").arg(m_limits.connectMs));
        break;
    case Phase::Send:
        abortWith(HttpErrorKind::SendTimeout, QStringLiteral("发送超时（%1 毫秒内未发出数据）").arg(m_limits.sendMs));
        break;
    case Phase::Receive:
        abortWith(HttpErrorKind::ReceiveTimeout,
                  QStringLiteral("接收超时（%1 毫秒内未收到数据）").arg(m_limits.receiveMs));
        break;
    }
}

void HttpTransfer::abortWith(HttpErrorKind kind, QString message)
{
    if (m_done || m_abortKind)
        return;
    m_abortKind = kind;
    m_abortMessage = std::move(message);
    m_timer.stop();
    if (m_reply)
        m_reply->abort(); // emits finished synchronously
    if (!m_done)
        finish();
}

bool HttpTransfer::bodyToSink() const { return m_success.value_or(false); }

void HttpTransfer::onReadyRead()
{
    if (!m_reply || m_abortKind)
        return;
    if (m_phase != Phase::Receive)
        enterPhase(Phase::Receive);
    else
        restartTimer();

    if (!m_success) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_success = status >= 200 && status <= 299;
        if (m_decodeBody) {
            m_decoder =
                std::make_unique<HttpBodyDecoder>(HttpBodyDecoder::fromHeader(m_reply->rawHeader("Content-Encoding")));
            if (*m_success)
                m_decoder->setOutputBounds(m_limits.maxBodyBytes, m_limits.maxInflateRatio);
        }
    }
    const QByteArray raw = m_reply->readAll();
    m_receivedRaw += raw.size();
    // Bounded while it arrives, not once it is all in memory.
    const bool bounded = bodyToSink() && m_limits.maxBodyBytes > 0;
    if (bounded && m_receivedRaw > m_limits.maxBodyBytes) {
        abortWith(HttpErrorKind::BadResponse, HttpError::bodyTooLargeText());
        return;
    }
    QByteArray decoded = m_decoder ? m_decoder->feed(raw) : raw;
    if (m_decoder && m_decoder->exceeded()) {
        abortWith(HttpErrorKind::BadResponse, HttpError::bodyTooLargeText());
        return;
    }
    if (m_decoder && m_decoder->failed()) {
        abortWith(HttpErrorKind::Unknown, QStringLiteral("响应解压失败"));
        return;
    }
    m_deliveredBytes += decoded.size();
    if (bounded && m_deliveredBytes > m_limits.maxBodyBytes) {
        abortWith(HttpErrorKind::BadResponse, HttpError::bodyTooLargeText());
        return;
    }
    deliver(decoded);
    reportProgress();
}

void HttpTransfer::reportProgress()
{
    // Qt chokes its own downloadProgress signal to a few per second, so a
    // fast transfer reports once; progress here follows every piece.
    if (!m_progress || m_sink == Sink::Memory || !bodyToSink() || m_abortKind || !m_reply)
        return;
    bool ok = false;
    qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok || total < m_receivedRaw)
        total = -1;
    try {
        m_progress(m_receivedRaw, total);
    } catch (...) {
        // a progress display must never break the transfer
    }
}

void HttpTransfer::deliver(const QByteArray &decoded)
{
    if (decoded.isEmpty() && !(bodyToSink() && m_sink == Sink::File && !m_file))
        return;
    if (!bodyToSink() || m_sink == Sink::Memory) {
        if (!bodyToSink() && m_body.size() + decoded.size() > kMaxErrorBodyBytes)
            return;
        m_body.append(decoded);
        return;
    }
    if (m_sink == Sink::Callback) {
        try {
            if (m_onData)
                m_onData(decoded);
        } catch (...) {
            abortWith(HttpErrorKind::Unknown, QStringLiteral("数据处理失败"));
        }
        return;
    }
    if (!m_file) {
        m_file = std::make_unique<QFile>(m_filePath);
        // Unbuffered: every piece reaches the system at once, so a full disk
        // fails the write that meets it, not a flush nobody checks.
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            abortWith(HttpErrorKind::Unknown, writeFailureText(*m_file));
            return;
        }
    }
    if (!decoded.isEmpty() && !writeAll(*m_file, decoded))
        abortWith(HttpErrorKind::Unknown, writeFailureText(*m_file));
}

void HttpTransfer::onFinished()
{
    if (m_done)
        return;
    m_timer.stop();
    const int code = m_reply ? int(m_reply->error()) : 0;
    const bool transportFailure = (code >= 1 && code <= 99) || (code >= 101 && code <= 199);
    // Error statuses (Qt sets an error for 4xx/5xx) still deliver their body.
    if (m_reply && !m_abortKind && !transportFailure) {
        if (m_reply->bytesAvailable() > 0)
            onReadyRead();
        if (!m_success) {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_success = status >= 200 && status <= 299;
        }
        if (m_decoder && !m_abortKind) {
            if (!m_decoder->finish()) {
                m_abortKind = HttpErrorKind::Unknown;
                m_abortMessage = QStringLiteral("响应解压失败");
            }
        }
        // An empty 2xx download still leaves its (empty) file behind.
        if (!m_abortKind && bodyToSink() && m_sink == Sink::File)
            deliver({});
    }
    finish();
}

void HttpTransfer::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    if (m_file) {
        m_file->flush();
        m_file->close();
    }
    // Queued: the waiting call resumes from the event loop, never from
    // inside one of this object's handlers (abort() finishes synchronously).
    QMetaObject::invokeMethod(this, &HttpTransfer::done, Qt::QueuedConnection);
}
