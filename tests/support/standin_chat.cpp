#include "support/standin_chat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The page script object of the chat service: a list whose push records the
// command with the page's origin at the stand-in. The records go one after
// the other: requests sent at once may arrive in any order.
const char *kRecorder = R"(
function standinChat() {
  var log = document.getElementById('log');
  var sent = Promise.resolve();
  window.$crisp = [];
  window.$crisp.push = function (command) {
    log.textContent += window.location.host + ' ' + JSON.stringify(command) + '\n';
    var body = JSON.stringify({ origin: window.location.origin, command: command });
    sent = sent.then(function () { return fetch(%PATH%record', { method: 'POST', body: body }); })
               .catch(function () {});
    return Array.prototype.push.call(this, command);
  };
}
)";

QByteArray page(const QString &title, const QString &body, int chatDelayMs, const QString &path)
{
    // The opening quote is added here and the script closes it after record, so a path of /chat/
    // yields fetch('/chat/record', ...).
    QString script = QString::fromUtf8(kRecorder).replace(QStringLiteral("%PATH%"), QLatin1Char('\'') + path);
    return QStringLiteral(R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>%1</title>
<style>body{font-family:sans-serif;margin:24px;color:#333}pre{background:#f4f4f4;padding:12px;white-space:pre-wrap}</style>
</head><body>
<h2>%1</h2>
%2
<pre id="log"></pre>
<script>%3
setTimeout(standinChat, %4);
</script>
</body></html>
)")
        .arg(title, body, script, QString::number(chatDelayMs))
        .toUtf8();
}

} // namespace

StandinChat::StandinChat(QString chatPath) : m_path(std::move(chatPath)) {}

QByteArray StandinChat::embedPage(const QString &otherHostUrl, const QString &chatPath)
{
    return page(QStringLiteral("在线客服（演示）"),
                QStringLiteral("<p>演示用的客服页面，消息不会发往任何地方。</p>"
                               "<p><a id=\"elsewhere\" href=\"%1\">其他网站</a></p>")
                    .arg(otherHostUrl.toHtmlEscaped()),
                300, chatPath);
}

QByteArray StandinChat::elsewherePage(const QString &chatPath)
{
    return page(QStringLiteral("其他网站（演示）"), QStringLiteral("<p>这是另一个网站。</p>"), 0, chatPath);
}

std::optional<StandinReply> StandinChat::route(const StandinRequest &request)
{
    // A request path equal to the chat path without its trailing slash also matches; rest is then
    // empty and the embed page is served. A chat path of / never matches anything, so such an
    // instance claims no request.
    if (m_path == QLatin1String("/") || !(request.path.startsWith(m_path) || request.path + u'/' == m_path))
        return std::nullopt;
    const QString rest = request.path.mid(m_path.size());
    if (rest == QLatin1String("record")) {
        if (request.method == "POST") {
            // A body that is not a JSON object yields an empty object, so the record gets an empty
            // origin and the command [].
            const QJsonObject o = QJsonDocument::fromJson(request.body).object();
            m_records.append(
                {o.value(QStringLiteral("origin")).toString(),
                 QJsonDocument(o.value(QStringLiteral("command")).toArray()).toJson(QJsonDocument::Compact)});
            return StandinReply::bytes(QByteArray(), "text/plain", 204);
        }
        QJsonArray all;
        for (const Record &r : std::as_const(m_records))
            all.append(QJsonObject{{QStringLiteral("origin"), r.origin},
                                   {QStringLiteral("command"), QJsonDocument::fromJson(r.commandJson).array()}});
        return StandinReply::json(QJsonDocument(all).toJson(QJsonDocument::Compact));
    }
    if (rest.startsWith(QLatin1String("elsewhere")))
        return StandinReply::bytes(elsewherePage(m_path), "text/html; charset=utf-8");
    // The other host: this server under the name "localhost".
    const QByteArray host = request.header("Host");
    const QString port = host.contains(':') ? QString::fromLatin1(host.mid(host.lastIndexOf(':'))) : QString();
    return StandinReply::bytes(
        embedPage(QStringLiteral("http://localhost") + port + m_path + QStringLiteral("elsewhere/"), m_path),
        "text/html; charset=utf-8");
}
