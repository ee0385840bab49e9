// The account's encrypted subscription: fetched from the subscription
// domains (direct first, then the normal route after a connectivity probe)
// and decrypted with the key derived from the salt and the e-mail.

#include "panel/adapters/quib_adapter.h"

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_reply.h"
#include "platform/crypto/crypto.h"

#include <QDebug>
#include <QStringDecoder>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("quib/1.0.0");
// Base64 of 16 MiB of subscription text, with room for line breaks.
constexpr qsizetype kMaxBodyBytes = 23 * 1024 * 1024;
// The body is Base64 of ciphertext, which barely compresses: a reply that
// inflates far beyond its compressed size is no subscription.
constexpr int kMaxInflateRatio = 20;

void setSubscriptionHeaders(HttpHeaders &headers)
{
    headers.set("User-Agent", kUserAgent);
    headers.set("Accept-Encoding", "gzip, deflate");
}

// Refused while it arrives and while it inflates, before it is decoded and
// decrypted into yet more copies.
void boundSubscriptionBody(HttpRequest &request)
{
    request.maxBodyBytes = kMaxBodyBytes;
    request.maxInflateRatio = kMaxInflateRatio;
}

// A body past the bounds fails the download at once: another domain would
// serve the same subscription.
[[noreturn]] void throwTooLarge() { throw PanelException(QStringLiteral("订阅数据过大")); }

} // namespace

QByteArray QuibAdapter::_decodeBase64(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('-'), QLatin1Char('+'));
    t.replace(QLatin1Char('_'), QLatin1Char('/'));
    while (t.size() % 4 != 0)
        t.append(QLatin1Char('='));
    return Crypto::base64Decode(t.toLatin1(), false);
}

QString QuibAdapter::_decryptSubscription(const QByteArray &body, const QString &email, const QString &salt)
{
    const QByteArray key = Crypto::hmacSha256(salt.toUtf8(), email.toLower().toUtf8()).left(16);
    const QByteArray data = _decodeBase64(QString::fromUtf8(body).trimmed());
    if (data.size() < 17)
        throw PanelException(QStringLiteral("订阅数据格式错误"));
    const QByteArray iv = data.left(16);
    const QByteArray cipher = data.mid(16);
    if (cipher.size() % 16 != 0)
        throw CryptoError("subscription ciphertext is not a whole number of 16-byte blocks");
    QByteArray plain = Crypto::aesCbcDecrypt(key, iv, cipher, false);
    const int n = static_cast<unsigned char>(plain.back());
    if (n >= 1 && n <= 16)
        plain.chop(n);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(plain);
    if (decoder.hasError())
        throw PanelException(QStringLiteral("订阅内容不是有效的 UTF-8 文本"));
    return text;
}

QCoro::Task<bool> QuibAdapter::_isTunnelReachable()
{
    HttpClient probe{HttpClientOptions{}};
    HttpRequest request;
    request.path = remoteConfig->settings().connectivityCheckUrl;
    request.sendTimeoutMs = subscriptionTiming.probeMs;
    request.receiveTimeoutMs = subscriptionTiming.probeMs;
    try {
        co_await probe.send(request);
        co_return true;
    } catch (const HttpError &e) {
        // Any status at all means the check host answered.
        co_return e.response().has_value() && e.response()->statusCode > 0;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<HttpResponse> QuibAdapter::_fetchSubscriptionFromCandidates(QStringList urls)
{
    const SubscriptionTiming timing = subscriptionTiming;
    QString lastError;
    for (const QString &url : urls) {
        HttpClientOptions options;
        setSubscriptionHeaders(options.headers);
        options.connectTimeoutMs = timing.directConnectMs;
        options.receiveTimeoutMs = timing.directReceiveMs;
        options.direct = true;
        HttpClient client(options);
        HttpRequest request;
        request.path = url;
        request.direct = true;
        boundSubscriptionBody(request);
        try {
            co_return co_await client.send(request);
        } catch (const HttpError &e) {
            if (e.isBodyTooLarge())
                throwTooLarge();
            lastError = exceptionText(std::current_exception());
        } catch (...) {
            lastError = exceptionText(std::current_exception());
        }
    }

    if (!co_await _isTunnelReachable())
        throw PanelException(QStringLiteral("订阅更新失败：本地网络不可用，且当前节点无法访问外网（") + lastError +
                             QStringLiteral("）"));

    for (const QString &url : urls) {
        HttpRequest request;
        request.path = url;
        request.connectTimeoutMs = timing.routedConnectMs;
        request.receiveTimeoutMs = timing.routedReceiveMs;
        boundSubscriptionBody(request);
        try {
            co_return co_await _subscriptionClient.send(request);
        } catch (const HttpError &e) {
            if (e.isBodyTooLarge())
                throwTooLarge();
            lastError = exceptionText(std::current_exception());
        } catch (...) {
            lastError = exceptionText(std::current_exception());
        }
    }
    throw PanelException(QStringLiteral("所有订阅域名均不可达（") + lastError + QStringLiteral("）"));
}

void QuibAdapter::_assertSameLogin(quint64 generation) const
{
    if (generation != m_loginGeneration)
        throw PanelException(QStringLiteral("登录已变更，订阅更新已取消"));
}

QCoro::Task<QString> QuibAdapter::getEncryptedSubscription()
{
    // A sign-out (or another sign-in) during the download: nothing learnt
    // under the old login is written back (token, text, error).
    const quint64 generation = m_loginGeneration;
    std::exception_ptr failure;
    try {
        // 1. The subscription token.
        QString token = subscriptionToken.value_or(QString());
        if (token.isEmpty() && loginData && loginData->is_object()) {
            const auto it = loginData->find("ga_token");
            if (it != loginData->end() && it->is_string() && !it->get_ref<const std::string &>().empty()) {
                token = toQString(*it);
                subscriptionToken = token;
            }
        }
        if (token.isEmpty()) {
            const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/getuserinfo"));
            _assertSameLogin(generation);
            token = readPanelReply([&] {
                const Json &user = jsonObject(jsonObject(reply, "info"), "user");
                return jsonStringOr(user, "ga_token", QString());
            });
            if (token.isEmpty())
                throw PanelException(QStringLiteral("订阅 token 为空，请检查账号是否已激活"));
            subscriptionToken = token;
        }

        // 2. The e-mail, 3. the salt.
        QString email = loginEmail.value_or(QString());
        if (email.isEmpty()) {
            email = (co_await authStore->getEmail()).value_or(QString());
            _assertSameLogin(generation);
        }
        const QString salt =
            remoteConfig->encryptSalt.isEmpty() ? remoteConfig->settings().subscriptionSalt : remoteConfig->encryptSalt;

        // 4. Candidate URLs.
        const QStringList domains = remoteConfig->subscribeDomains;
        if (domains.isEmpty())
            throw PanelException(QStringLiteral("订阅服务器域名未配置，请检查远程配置 subscribe_domains"));
        QStringList urls;
        for (const QString &domain : domains)
            urls << QStringLiteral("https://") + domain + QStringLiteral("/sumapi/") + token +
                        QStringLiteral("/bluebird");

        // 5., 6. Fetch and decrypt.
        const HttpResponse reply = co_await _fetchSubscriptionFromCandidates(urls);
        _assertSameLogin(generation);
        if (QString::fromUtf8(reply.header("X-Orvex-Encrypt")).trimmed() != QLatin1String("aes-128-cbc"))
            throw PanelException(QStringLiteral("订阅服务器返回明文（未加密），请确认服务端已配置加密盐并重启"));
        const QString text = _decryptSubscription(reply.body, email, salt);

        // 7.
        cachedSubscription = text;
        m_lastSubscriptionError.reset();
        co_return text;
    } catch (...) {
        failure = std::current_exception();
    }
    _assertSameLogin(generation);
    // 8. The failure is remembered; the last good text still serves.
    m_lastSubscriptionError = exceptionText(failure);
    if (cachedSubscription && !cachedSubscription->isEmpty())
        co_return *cachedSubscription;
    std::rethrow_exception(failure);
}
