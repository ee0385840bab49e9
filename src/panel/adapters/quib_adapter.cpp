/*
 * Implements the panel interface for one panel with two HTTP clients: one for panel calls and one
 * for subscriptions, which has longer timeouts and accepts compressed replies. On the panel
 * client, an interceptor turns a ret of -1 into an HttpError, and local helpers read the ret and
 * msg envelope. User calls add the token as a query item, taken from the last login reply or else
 * the auth store, and then require ret 1. The login state lives in memory fields that onLogout
 * clears, and a generation counter that login checks after each await, so a sign-out in between
 * wins.
 */
#include "panel/adapters/quib_adapter.h"

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_reply.h"
#include "panel/middleware_interceptor.h"
#include "platform/errors/exception_text.h"
#include "platform/errors/panel_exception.h"

#include <QDebug>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("quib/1.0.0");

HttpClientOptions panelOptions()
{
    HttpClientOptions o;
    o.headers.set("User-Agent", kUserAgent);
    o.connectTimeoutMs = 10000;
    o.receiveTimeoutMs = 20000;
    return o;
}

HttpClientOptions subscriptionOptions()
{
    HttpClientOptions o;
    o.headers.set("User-Agent", kUserAgent);
    o.headers.set("Accept-Encoding", "gzip, deflate");
    o.connectTimeoutMs = 30000;
    o.receiveTimeoutMs = 60000;
    return o;
}

// `ret` as the envelope reads it: an integer, or the fallback when missing.
std::int64_t readRet(const Json &reply, std::int64_t missing)
{
    // A missing or null ret yields the fallback; a ret of any other non-integer type, such as the
    // text "1", throws.
    if (!reply.contains("ret") || reply.at("ret").is_null())
        return missing;
    if (!reply.at("ret").is_number_integer())
        throw PanelException(QStringLiteral("面板响应格式错误: ret 不是整数"));
    return reply.at("ret").get<std::int64_t>();
}

std::optional<QString> readMsg(const Json &reply)
{
    if (!reply.contains("msg") || reply.at("msg").is_null())
        return std::nullopt;
    if (!reply.at("msg").is_string())
        throw PanelException(QStringLiteral("面板响应格式错误: msg 不是文本"));
    return toQString(reply.at("msg"));
}

// The check of the operations that accept other success codes or name
// their own failure text.
void checkRet(const Json &reply, std::initializer_list<std::int64_t> ok, const QString &fallback)
{
    // A missing ret reads as 0, so it fails unless 0 is among the accepted codes; a failure uses
    // the panel's msg when there is one, else the fallback.
    const std::int64_t ret = readRet(reply, 0);
    for (std::int64_t code : ok)
        if (ret == code)
            return;
    throw PanelException(readMsg(reply).value_or(fallback));
}

} // namespace

QCoro::Task<HttpResponse> _QuibErrorInterceptor::onResponse(HttpResponse response)
{
    const std::optional<Json> body = response.jsonBody();
    if (body && body->is_object()) {
        const auto it = body->find("ret");
        // Only a JSON object whose ret is the integer -1 is rejected; every other reply, including
        // non-JSON replies, passes on to the caller unchanged.
        const bool loggedOut = it != body->end() && it->is_number_integer() && it->get<std::int64_t>() == -1;
        if (loggedOut) {
            QString message = QStringLiteral("请先登录");
            if (const auto m = body->find("msg"); m != body->end() && m->is_string())
                message = toQString(*m);
            throw HttpError(HttpErrorKind::BadResponse, response.request, message, response);
        }
    }
    co_return response;
}

QuibAdapter::QuibAdapter(std::shared_ptr<AuthStore> store, QString url, std::shared_ptr<RemoteConfig> config)
    : baseUrl(std::move(url)), authStore(std::move(store)), remoteConfig(std::move(config)),
      _panelClient(panelOptions()), _subscriptionClient(subscriptionOptions())
{
    // Only one trailing slash is removed, so _url joins a path that starts with "/" using a single
    // slash.
    if (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    // The list is read once: a later change of it does not add or remove the
    // interceptor (the interceptor itself reads the current list each time).
    if (!remoteConfig->middlewareDomains.isEmpty()) {
        _panelClient.addInterceptor(std::make_shared<MiddlewareInterceptor>(remoteConfig));
        m_usesMiddleware = true;
    }
    _panelClient.addInterceptor(std::make_shared<_QuibErrorInterceptor>());
}

QString QuibAdapter::_url(const QString &path) const { return baseUrl + path; }

QCoro::Task<QString> QuibAdapter::_token()
{
    if (loginData && loginData->is_object()) {
        const auto it = loginData->find("token");
        // The token from the login reply is used only when it is a non-empty string; otherwise the
        // stored token is used.
        if (it != loginData->end() && it->is_string() && !it->get_ref<const std::string &>().empty())
            co_return toQString(*it);
    }
    const std::optional<QString> stored = co_await authStore->getToken();
    // When nothing is stored, an empty token is still sent as the query item.
    co_return stored.value_or(QString());
}

void QuibAdapter::_assertRet(const Json &reply)
{
    const std::int64_t ret = readRet(reply, 0);
    if (ret == 1)
        return;
    if (const auto msg = readMsg(reply))
        throw PanelException(*msg);
    throw PanelException(QStringLiteral("请求失败（ret=%1）").arg(ret));
}

Json QuibAdapter::_replyObject(const HttpResponse &response)
{
    std::optional<Json> body = response.jsonBody();
    if (!body || !body->is_object())
        throw PanelException(QStringLiteral("面板响应格式错误: 不是 JSON 对象"));
    return std::move(*body);
}

QCoro::Task<Json> QuibAdapter::_userReply(QByteArray method, QString path, std::optional<Json> body, QueryItems query)
{
    HttpRequest request;
    request.method = std::move(method);
    request.path = _url(path);
    // The token is awaited and added before the caller's query items, so it is always the first
    // item.
    request.query.addQueryItem(QStringLiteral("token"), co_await _token());
    for (const auto &[key, value] : std::as_const(query))
        request.query.addQueryItem(key, value);
    if (body)
        request.setJsonBody(*body);
    const HttpResponse response = co_await _panelClient.send(std::move(request));
    // A reply that is not a JSON object throws PanelException; transport and status failures come
    // from the client and its interceptors.
    co_return _replyObject(response);
}

QCoro::Task<Json> QuibAdapter::_userCall(QByteArray method, QString path, std::optional<Json> body, QueryItems query)
{
    Json reply = co_await _userReply(std::move(method), std::move(path), std::move(body), std::move(query));
    _assertRet(reply);
    co_return reply;
}

void QuibAdapter::onLogout()
{
    // The bump makes any login still in flight see a changed generation and give up.
    ++m_loginGeneration;
    loginData.reset();
    loginFiguresUnread = false;
    cachedSubscription.reset();
    m_lastSubscriptionError.reset();
    subscriptionToken.reset();
    loginEmail.reset();
    m_subscriptionDirectRules.clear();
    m_subscriptionProxyRules.clear();
    // The panel's word on a coupon is for the account that asked.
    checkedCoupons.clear();
    couponsByTrade.clear();
}

QCoro::Task<LoginResult> QuibAdapter::login(QString email, QString password)
{
    // Clears any earlier login, and also supersedes a login that is still running.
    onLogout();
    const quint64 generation = m_loginGeneration;
    Json body = Json::object();
    body["email"] = toJson(email);
    body["passwd"] = toJson(password);
    const HttpResponse response = co_await _panelClient.post(_url(QStringLiteral("/api/v1/login")), body);
    // A sign-out or a newer login during the request makes this one fail as Cancelled before
    // anything is stored.
    if (generation != m_loginGeneration)
        throw HttpError(HttpErrorKind::Cancelled, response.request, QStringLiteral("登录已被新的操作取代"));

    const Json reply = _replyObject(response);
    const auto [data, token] = readPanelReply([&] {
        _assertRet(reply);
        Json d = jsonObject(reply, "data");
        return std::make_pair(d, jsonStringOr(d, "token", QString()));
    });
    if (token.isEmpty())
        throw PanelException(QStringLiteral("登录失败：未收到 token"));

    loginData = data;
    loginFiguresUnread = true;
    // Kept in memory trimmed and lower-cased, while the auth store receives the email as it was
    // typed.
    loginEmail = email.trimmed().toLower();
    co_await authStore->saveToken(token);
    co_await authStore->saveEmail(email);
    // Checked again because saving to the store awaits; a sign-out during that time would
    // otherwise be undone by this login.
    if (generation != m_loginGeneration) {
        // Signed out while the login was being stored: take it back out.
        co_await authStore->logout();
        throw HttpError(HttpErrorKind::Cancelled, response.request, QStringLiteral("登录已被新的操作取代"));
    }
    co_return LoginResult{};
}

QCoro::Task<void> QuibAdapter::registerAccount(RegisterParams params)
{
    Json body = Json::object();
    body["email"] = toJson(params.email);
    body["passwd"] = toJson(params.password);
    if (params.emailCode)
        body["code"] = toJson(*params.emailCode);
    if (params.inviteCode)
        body["aff_code"] = toJson(*params.inviteCode);
    const HttpResponse response = co_await _panelClient.post(_url(QStringLiteral("/api/v1/auth/register")), body);
    // Registration accepts a ret of either 1 or 200.
    checkRet(_replyObject(response), {1, 200}, QStringLiteral("注册失败"));
}

QCoro::Task<void> QuibAdapter::sendEmailVerifyCode(QString email, bool isForget)
{
    Json body = Json::object();
    body["email"] = toJson(email);
    // The reset request shares its path with resetPassword; only the fields in the body differ.
    const QString path = isForget ? QStringLiteral("/api/v1/password/reset") : QStringLiteral("/api/v1/auth/send");
    const HttpResponse response = co_await _panelClient.post(_url(path), body);
    checkRet(_replyObject(response), {1}, isForget ? QStringLiteral("重置邮件发送失败") : QStringLiteral("发送失败"));
}

QCoro::Task<void> QuibAdapter::resetPassword(QString email, QString code, QString password)
{
    // The code and the new password travel under the names the registration
    // request gives them; without them the panel would only send another code.
    Json body = Json::object();
    body["email"] = toJson(email);
    body["code"] = toJson(code);
    body["passwd"] = toJson(password);
    const HttpResponse response = co_await _panelClient.post(_url(QStringLiteral("/api/v1/password/reset")), body);
    checkRet(_replyObject(response), {1}, QStringLiteral("重置邮件发送失败"));
}

QCoro::Task<UserInfo> QuibAdapter::getUserInfo()
{
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/getuserinfo"));
    co_return readPanelReply([&] { return UserInfo::fromPanel(jsonObject(jsonObject(reply, "info"), "user")); });
}

QCoro::Task<SubscribeInfo> QuibAdapter::getSubscribeInfo()
{
    // The first call after a login reads the figures from the login reply without any request;
    // clearing the flag makes later calls fetch from the panel.
    if (loginData && loginFiguresUnread) {
        loginFiguresUnread = false;
        co_return readPanelReply([&] { return SubscribeInfo::fromLoginData(*loginData); });
    }
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/getuserinfo"));
    co_return readPanelReply([&] { return SubscribeInfo::fromPanel(jsonObject(reply, "info")); });
}

QCoro::Task<QString> QuibAdapter::getQuickLoginUrl()
{
    // Always throws; no request is made.
    throw UnsupportedOperationException(QStringLiteral("SSPanel 暂不支持一键登录 URL，待后续开发"));
    co_return QString(); // not reached; makes this a coroutine
}

QCoro::Task<BackpackResult> QuibAdapter::getBackpack()
{
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/backpack"));
    co_return readPanelReply([&] { return BackpackResult::fromJson(reply); });
}
