/*
 * Checks how ErrorText turns a captured failure into the text a screen shows, for sign-in, the
 * account forms, the profile, the order list and the plain form. Each case builds an exception_ptr
 * (an HttpError of a chosen kind with an optional message and an optional reply body, a
 * PanelException, an UnsupportedOperationException or a std::runtime_error) and compares each
 * function's text with the expected one. One shared table drives sign-in and the account forms
 * side by side, so a row shows where their rules part; the helper http builds every transport
 * failure the same way.
 */
#include <QtTest>

#include "pages/error_text.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_error.h"

#include <stdexcept>

// The two screens' rules differ on purpose: sign-in reads `msg` then `message`
// from a rejected reply and names time-outs; the account forms read only
// `message` and name only a failed connect.
class TestErrorText : public QObject {
    Q_OBJECT

    static std::exception_ptr http(HttpErrorKind kind, std::optional<QString> message, std::optional<QByteArray> body)
    {
        // A reply exists only when a body is given; its status is always 200, so in every row the
        // kind and the body alone decide the text.
        std::optional<HttpResponse> response;
        if (body) {
            HttpResponse r;
            r.statusCode = 200;
            r.body = *body;
            response = r;
        }
        // The request is default-built; message may be nullopt, which the cancelled row uses.
        return std::make_exception_ptr(HttpError(kind, HttpRequest(), message, response));
    }

    static void addRows()
    {
        // The kind travels as an int and is cast back to HttpErrorKind in transportErrors.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body"); // "-" for no reply
        QTest::addColumn<QString>("signIn");
        QTest::addColumn<QString>("accountForm");
        const int bad = int(HttpErrorKind::BadResponse);
        // Sign-in reads msg and shows it bare; the account form ignores msg, so it falls back to
        // the error's own message with the network-error prefix.
        QTest::newRow("ret -1 with msg") << bad << "账号或密码错误"
                                         << QByteArray(R"({"ret":-1,"msg":"账号或密码错误"})") << "账号或密码错误"
                                         << "网络错误：账号或密码错误";
        // With no text in the reply, both fall back to the prefix plus the error's message.
        QTest::newRow("ret -1 without msg") << bad << "请先登录" << QByteArray(R"({"ret":-1})") << "网络错误：请先登录"
                                            << "网络错误：请先登录";
        QTest::newRow("only message") << bad << "Unauthorized" << QByteArray(R"({"message":"邮箱已被注册"})")
                                      << "邮箱已被注册"
                                      << "邮箱已被注册";
        // With both keys present, sign-in takes msg first and the account form takes message.
        QTest::newRow("msg and message") << bad << "x" << QByteArray(R"({"msg":"甲","message":"乙"})") << "甲"
                                         << "乙";
        // A null msg counts as absent, so sign-in moves on to message.
        QTest::newRow("null msg falls to message") << bad << "x" << QByteArray(R"({"msg":null,"message":"乙"})") << "乙"
                                                   << "乙";
        // A null message is absent too, so both fall back to the error's message, here "detail".
        QTest::newRow("null message, no msg")
            << bad << "detail" << QByteArray(R"({"message":null})") << "网络错误：detail"
            << "网络错误：detail";
        // Sign-in turns a non-string msg into its text, 42 becoming "42"; the account form never
        // reads msg and uses the error's message.
        QTest::newRow("numeric msg as text") << bad << "x" << QByteArray(R"({"msg":42})") << "42"
                                             << "网络错误：x";
        // A top-level array or a non-JSON body yields no reply text, so both screens use the
        // prefixed error message.
        QTest::newRow("array body is no object") << bad << "x" << QByteArray(R"(["msg"])") << "网络错误：x"
                                                 << "网络错误：x";
        QTest::newRow("html body") << bad << "502" << QByteArray("<html>bad gateway</html>") << "网络错误：502"
                                   << "网络错误：502";
        // Sign-in has its own text for connection and receive time-outs; the account form prefixes
        // the raw message for every time-out.
        QTest::newRow("connection timeout")
            << int(HttpErrorKind::ConnectionTimeout) << "timed out" << QByteArray("-") << "连接超时，请检查网络"
            << "网络错误：timed out";
        QTest::newRow("receive timeout") << int(HttpErrorKind::ReceiveTimeout) << "no data" << QByteArray("-")
                                         << "连接超时，请检查网络"
                                         << "网络错误：no data";
        // A send time-out has no special text even on sign-in.
        QTest::newRow("send timeout") << int(HttpErrorKind::SendTimeout) << "stalled" << QByteArray("-")
                                      << "网络错误：stalled"
                                      << "网络错误：stalled";
        // A failed connect is the one transport case where both screens use their own text,
        // sign-in's with an extra hint.
        QTest::newRow("refused") << int(HttpErrorKind::ConnectionError) << "Connection refused" << QByteArray("-")
                                 << "无法连接到服务器，请检查网络"
                                 << "无法连接到服务器";
        QTest::newRow("bad certificate") << int(HttpErrorKind::BadCertificate) << "self-signed" << QByteArray("-")
                                         << "网络错误：self-signed"
                                         << "网络错误：self-signed";
        // With no message at all, the text names the kind, here "cancelled".
        QTest::newRow("cancelled without message")
            << int(HttpErrorKind::Cancelled) << QString() << QByteArray("-") << "网络错误：cancelled"
            << "网络错误：cancelled";
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void transportErrors_data() { addRows(); }
    void transportErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QFETCH(QString, signIn);
        QFETCH(QString, accountForm);
        // QString() is null and stands for no message; an empty but non-null string would still be
        // passed on as one.
        std::optional<QString> m = message.isNull() ? std::nullopt : std::optional<QString>(message);
        // The "-" marker becomes no reply at all, not an empty body.
        std::optional<QByteArray> b = body == "-" ? std::nullopt : std::optional<QByteArray>(body);
        auto error = http(HttpErrorKind(kind), m, b);
        QCOMPARE(ErrorText::forSignIn(error), signIn);
        QCOMPARE(ErrorText::forAccountForm(error), accountForm);
    }

    void otherFailures_data()
    {
        // Failures that are not HTTP errors read the same on sign-in and on the account forms.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("panel refusal") << "panel"
                                       << "登录失败：未收到 token"
                                       << "登录失败：未收到 token";
        QTest::newRow("registration fallback") << "panel"
                                               << "注册失败"
                                               << "注册失败";
        QTest::newRow("plain error keeps its text") << "runtime"
                                                    << "boom"
                                                    << "boom";
        // Only a leading "Exception: " is stripped, so text holding it in the middle comes through
        // whole.
        QTest::newRow("prefix only when leading") << "runtime"
                                                  << "x Exception: y"
                                                  << "x Exception: y";
        // Only one prefix is removed: "Exception: Exception: z" becomes "Exception: z".
        QTest::newRow("only one prefix stripped") << "runtime"
                                                  << "Exception: Exception: z"
                                                  << "Exception: z";
    }
    void otherFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        std::exception_ptr error = kind == "panel" ? std::make_exception_ptr(PanelException(text))
                                                   : std::make_exception_ptr(std::runtime_error(text.toStdString()));
        QCOMPARE(ErrorText::forSignIn(error), shown);
        QCOMPARE(ErrorText::forAccountForm(error), shown);
    }

    // The profile's text: only the reply's `message` is read, and nothing is
    // stripped from other failures.
    void profileTexts_data()
    {
        QTest::addColumn<QString>("kind"); // http, panel, unsupported, runtime
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body"); // "-" for no reply
        QTest::addColumn<QString>("shown");
        QTest::newRow("reply message") << "http"
                                       << "x" << QByteArray(R"({"message":"邀请功能已关闭"})") << "邀请功能已关闭";
        // The profile never reads msg, so an ret -1 reply falls back to the prefixed error
        // message.
        QTest::newRow("msg is not read") << "http"
                                         << "请先登录" << QByteArray(R"({"ret":-1,"msg":"甲"})")
                                         << "网络错误：请先登录";
        QTest::newRow("null message") << "http"
                                      << "detail" << QByteArray(R"({"message":null})") << "网络错误：detail";
        // Unlike the account form, the profile has no own text for a failed connect and prefixes
        // the raw message.
        QTest::newRow("refused has no own text")
            << "http"
            << "Connection refused" << QByteArray("-") << "网络错误：Connection refused";
        // Without a message the text names the kind, as in the shared table's cancelled row.
        QTest::newRow("no message names the kind")
            << "http" << QString() << QByteArray("-") << "网络错误：connection error";
        // The profile shows a panel refusal with "Exception: " in front, where sign-in and the
        // account forms show it bare.
        QTest::newRow("panel refusal keeps its prefix")
            << "panel"
            << "邀请码不存在" << QByteArray("-") << "Exception: 邀请码不存在";
        // An unsupported operation is shown with its "Unsupported operation: " prefix.
        QTest::newRow("unsupported operation")
            << "unsupported"
            << "暂不支持一键登录" << QByteArray("-") << "Unsupported operation: 暂不支持一键登录";
        // A runtime error's text is shown whole, leading "Exception: " included.
        QTest::newRow("other failure whole") << "runtime"
                                             << "Exception: 无效链接" << QByteArray("-") << "Exception: 无效链接";
    }
    void profileTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        std::exception_ptr error;
        if (kind == "http") {
            std::optional<QString> m = message.isNull() ? std::nullopt : std::optional<QString>(message);
            std::optional<QByteArray> b = body == "-" ? std::nullopt : std::optional<QByteArray>(body);
            // Every HTTP case here uses ConnectionError, so only message and body vary between
            // rows.
            error = http(HttpErrorKind::ConnectionError, m, b);
        } else if (kind == "panel") {
            error = std::make_exception_ptr(PanelException(message));
        } else if (kind == "unsupported") {
            error = std::make_exception_ptr(UnsupportedOperationException(message));
        } else {
            error = std::make_exception_ptr(std::runtime_error(message.toStdString()));
        }
        QCOMPARE(ErrorText::forProfile(error), shown);
    }

    // The order list's short texts: no time-out text and no transport detail.
    void orderTexts_data()
    {
        QTest::addColumn<QString>("kind");    // http kind name, panel, unsupported
        QTest::addColumn<QByteArray>("body"); // "-" for no reply
        QTest::addColumn<QString>("shown");
        // Only the reply's message is read; any other HTTP failure but a failed connect shrinks to
        // the bare network-error text, with no time-out text and no detail.
        QTest::newRow("reply message") << "bad" << QByteArray(R"({"message":"订单不存在"})") << "订单不存在";
        QTest::newRow("msg is not read") << "bad" << QByteArray(R"({"ret":0,"msg":"甲"})") << "网络错误";
        QTest::newRow("receive timeout") << "receive" << QByteArray("-") << "网络错误";
        QTest::newRow("refused") << "refused" << QByteArray("-") << "无法连接到服务器";
        // Panel refusals and unsupported operations both show their message bare, with no prefix.
        QTest::newRow("panel refusal") << "panel" << QByteArray("-") << "余额不足";
        QTest::newRow("unsupported operation") << "unsupported" << QByteArray("-") << "余额不足";
    }
    void orderTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        std::optional<QByteArray> b = body == "-" ? std::nullopt : std::optional<QByteArray>(body);
        std::exception_ptr error;
        if (kind == "panel")
            error = std::make_exception_ptr(PanelException(QStringLiteral("余额不足")));
        else if (kind == "unsupported")
            error = std::make_exception_ptr(UnsupportedOperationException(QStringLiteral("余额不足")));
        else
            error = http(kind == "bad"       ? HttpErrorKind::BadResponse
                         : kind == "receive" ? HttpErrorKind::ReceiveTimeout
                                             : HttpErrorKind::ConnectionError,
                         QStringLiteral("detail"), b);
        QCOMPARE(ErrorText::forOrders(error), shown);
    }

    // Most other screens strip the first "Exception: " wherever it stands.
    void plainText()
    {
        // A panel refusal's text comes through bare.
        QCOMPARE(ErrorText::plain(std::make_exception_ptr(PanelException(QStringLiteral("今日已签到")))),
                 QStringLiteral("今日已签到"));
        // plain removes the first "Exception: " wherever it stands, unlike sign-in, which left "x
        // Exception: y" whole; removing it leaves "x " plus "y", that is "x y".
        QCOMPARE(ErrorText::plain(std::make_exception_ptr(std::runtime_error("x Exception: y"))),
                 QStringLiteral("x y"));
    }
};

// No widgets are created, so a QCoreApplication-based main is enough.
QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_error_text.moc"
