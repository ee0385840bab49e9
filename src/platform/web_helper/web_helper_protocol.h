#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// What the client and its web page helper (orvex_web) say to each other over
// their local socket. One message is one frame: a 4-byte big-endian length,
// then that many bytes of a UTF-8 JSON object carrying the format's version
// ("v"), the message's type ("type"), the page it concerns ("page") and the
// type's own fields. Either side drops the connection on anything it cannot
// read: a frame over the size limit, text that is not a JSON object, another
// version, a type it does not know or a field of the wrong kind.
//
// Client -> helper:
//   open    page, home (origin or ""), newWindow ("here"|"outside"|"ignore")
//   place   page, x, y, width, height (global, logical pixels), visible
//           (where a page not taken into the client's window is shown)
//   load    page, url
//   stop    page
//   run     page, request, script        (answered by "result")
//   click   page, x, y                   (a left click at that point of the page,
//                                         as the user's; for driving a page in tests)
//   snapshot page                        (answered by "picture": the page as shown)
//   close   page                         (the helper ends after its last page)
// Helper -> client:
//   hello   token (what the client gave it on standard input)
//   window  page, window                 (the page's native window, for the client
//                                         to take into its own where the platform can)
//   started page, url
//   loaded  page, url
//   failed  page, url, reason
//   stopped page, url
//   moved   page, url                    (the page's URL changed)
//   refused page, url                    (a navigation or window not let in)
//   outside page, url                    (to be opened in the system browser)
//   result  page, request, value
//   picture page, png                    (Base64 of a PNG image of the page)
namespace WebHelperProtocol {

constexpr int kVersion = 1;
// Large enough for any script or script result the pages exchange.
constexpr qsizetype kMaxFrameBytes = 4 * 1024 * 1024;

enum class Type {
    open,
    place,
    load,
    stop,
    run,
    click,
    snapshot,
    close,
    hello,
    window,
    picture,
    started,
    loaded,
    failed,
    stopped,
    moved,
    refused,
    outside,
    result,
};

struct Message {
    Type type = Type::hello;
    int page = 0;
    // The type's own fields (url, reason, script, value ...).
    QJsonObject fields;

    QString text(const char *key) const;
    double number(const char *key) const;
    bool flag(const char *key) const;
};

QString typeName(Type type);

// The frame for one message.
QByteArray encode(const Message &message);

// Collects bytes as they arrive and hands out the complete messages.
class Reader {
public:
    // Adds `bytes` and returns the messages completed by them, in order. After
    // an error nothing more is read (see error()).
    QList<Message> feed(const QByteArray &bytes);
    // Why the stream cannot be read on; empty while it can.
    const QString &error() const { return m_error; }

private:
    QByteArray m_buffer;
    QString m_error;
};

// One frame's content read on its own; false with `error` set when it is not
// a message of this format.
bool decode(const QByteArray &json, Message *message, QString *error);

} // namespace WebHelperProtocol
