#pragma once

#include "platform/http/http_body_decoder.h"
#include "platform/http/http_error.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// One network exchange of HttpClient: watches a QNetworkReply, enforces the
// connect / send / receive time-outs, decodes the body and hands it to its
// sink (memory, file or callback). Emits done() exactly once. Internal to
// the HTTP client.
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int connectMs = 0;
        int sendMs = 0;
        int receiveMs = 0;
        // Bounds of a 2xx body (HttpRequest::maxBodyBytes, maxInflateRatio).
        qint64 maxBodyBytes = 0;
        int maxInflateRatio = 0;
    };
    enum class Sink { Memory, File, Callback };

    HttpTransfer(QNetworkReply *reply, Limits limits, bool hasBody, bool decodeBody, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // Where a 2xx body goes; replies with another status are always kept in
    // memory (up to a cap) so they can travel with the HttpError.
    void setFileSink(QString filePath);
    void setCallbackSink(std::function<void(const QByteArray &)> onData);
    void setProgress(std::function<void(qint64, qint64)> progress);

    // For a request sent with QNetworkRequest::UserVerifiedRedirectPolicy:
    // a redirect is followed only when `allowed` says yes for its target,
    // else the exchange fails with HttpErrorKind::BadResponse.
    void setRedirectCheck(std::function<bool(const QUrl &)> allowed);
    // Asked when the peer's chain fails the normal checks, with the URL
    // being fetched and the chain; true ignores exactly the errors reported.
    void setPeerCheck(std::function<bool(const QUrl &, const QList<QSslCertificate> &)> trusted);

    // Aborts with HttpErrorKind::Cancelled.
    void cancel();

    bool isDone() const { return m_done; }
    // Set when this transfer (not the network) ended the exchange.
    const std::optional<HttpErrorKind> &abortKind() const { return m_abortKind; }
    const QString &abortMessage() const { return m_abortMessage; }
    bool sslErrorsSeen() const { return m_sslErrorsSeen; }
    const QString &sslErrorText() const { return m_sslErrorText; }
    QByteArray takeBody() { return std::move(m_body); }
    QNetworkReply *reply() const { return m_reply; }

signals:
    void done();

private:
    enum class Phase { Connect, Send, Receive };

    void enterPhase(Phase phase);
    void restartTimer();
    void onConnected();
    void onReadyRead();
    void onFinished();
    void onTimeout();
    void abortWith(HttpErrorKind kind, QString message);
    void deliver(const QByteArray &decoded);
    void reportProgress();
    bool bodyToSink() const;
    void finish();

    QPointer<QNetworkReply> m_reply;
    Limits m_limits;
    bool m_hasBody;
    bool m_decodeBody;
    Phase m_phase = Phase::Connect;
    bool m_uploadDone = false;
    QTimer m_timer;

    Sink m_sink = Sink::Memory;
    QString m_filePath;
    std::unique_ptr<QFile> m_file;
    std::function<void(const QByteArray &)> m_onData;
    std::function<void(qint64, qint64)> m_progress;
    std::function<bool(const QUrl &)> m_redirectAllowed;
    std::function<bool(const QUrl &, const QList<QSslCertificate> &)> m_peerTrusted;
    std::unique_ptr<HttpBodyDecoder> m_decoder;
    std::optional<bool> m_success; // status known at first body byte
    QByteArray m_body;
    qint64 m_receivedRaw = 0;
    qint64 m_deliveredBytes = 0;

    std::optional<HttpErrorKind> m_abortKind;
    QString m_abortMessage;
    bool m_sslErrorsSeen = false;
    QString m_sslErrorText;
    bool m_done = false;
};
