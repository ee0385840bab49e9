/*
 * Turns messages into length-prefixed JSON frames and back, checking each incoming object against
 * one table of types and their required fields. encode() adds the version, type name and page to
 * the message's fields; decode() checks those three and the type's fields, then strips the three
 * again. Reader buffers stream bytes, cuts out whole frames and decodes each one, and stops for
 * good at the first frame it cannot take.
 */
#include "platform/web_helper/web_helper_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <array>
#include <initializer_list>

namespace WebHelperProtocol {

namespace {

// How a required field is checked; any only asks that the key be present, whatever its JSON type.
enum class Kind { text, number, flag, any };

struct Field {
    const char *key;
    Kind kind;
};

struct TypeInfo {
    Type type;
    const char *name;
    std::initializer_list<Field> fields;
};

// Every type with the fields it must carry (others are ignored).
const std::array<TypeInfo, 19> &types()
{
    // One entry per Type value; infoOf and infoNamed scan it in order, and a type missing here
    // would encode with an empty name.
    static const std::array<TypeInfo, 19> table{{
        {Type::open, "open", {{"home", Kind::text}, {"newWindow", Kind::text}}},
        {Type::place,
         "place",
         {{"x", Kind::number},
          {"y", Kind::number},
          {"width", Kind::number},
          {"height", Kind::number},
          {"visible", Kind::flag}}},
        {Type::load, "load", {{"url", Kind::text}}},
        {Type::stop, "stop", {}},
        {Type::run, "run", {{"request", Kind::number}, {"script", Kind::text}}},
        {Type::click, "click", {{"x", Kind::number}, {"y", Kind::number}}},
        {Type::snapshot, "snapshot", {}},
        {Type::close, "close", {}},
        {Type::hello, "hello", {{"token", Kind::text}}},
        {Type::window, "window", {{"window", Kind::text}}},
        {Type::picture, "picture", {{"png", Kind::text}}},
        {Type::started, "started", {{"url", Kind::text}}},
        {Type::loaded, "loaded", {{"url", Kind::text}}},
        {Type::failed, "failed", {{"url", Kind::text}, {"reason", Kind::text}}},
        {Type::stopped, "stopped", {{"url", Kind::text}}},
        {Type::moved, "moved", {{"url", Kind::text}}},
        {Type::refused, "refused", {{"url", Kind::text}}},
        {Type::outside, "outside", {{"url", Kind::text}}},
        {Type::result, "result", {{"request", Kind::number}, {"value", Kind::any}}},
    }};
    return table;
}

const TypeInfo *infoOf(Type type)
{
    for (const TypeInfo &info : types())
        if (info.type == type)
            return &info;
    return nullptr;
}

const TypeInfo *infoNamed(const QString &name)
{
    for (const TypeInfo &info : types())
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

bool hasKind(const QJsonValue &value, Kind kind)
{
    switch (kind) {
    case Kind::text: return value.isString();
    case Kind::number: return value.isDouble();
    case Kind::flag: return value.isBool();
    // An absent key reads as undefined, so it fails here; an explicit null still counts as
    // present.
    case Kind::any: return !value.isUndefined();
    }
    return false;
}

} // namespace

// Absent or mistyped keys give the QJsonValue defaults: an empty string, 0 and false.
QString Message::text(const char *key) const { return fields.value(QLatin1String(key)).toString(); }

double Message::number(const char *key) const { return fields.value(QLatin1String(key)).toDouble(); }

bool Message::flag(const char *key) const { return fields.value(QLatin1String(key)).toBool(); }

QString typeName(Type type)
{
    const TypeInfo *info = infoOf(type);
    return info ? QString::fromLatin1(info->name) : QString();
}

QByteArray encode(const Message &message)
{
    QJsonObject object = message.fields;
    // Inserted after the fields are copied, so a field named v, type or page is overwritten by the
    // envelope's value.
    object.insert(QStringLiteral("v"), kVersion);
    object.insert(QStringLiteral("type"), typeName(message.type));
    object.insert(QStringLiteral("page"), message.page);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Four-byte big-endian length prefix: a 10-byte JSON body gives the bytes 00 00 00 0A, then
    // the body.
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(json.size()), frame.data());
    return frame + json;
}

bool decode(const QByteArray &json, Message *message, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("a frame is not a JSON object"));
    QJsonObject object = doc.object();
    const QJsonValue version = object.value(QLatin1String("v"));
    if (!version.isDouble() || version.toDouble() != kVersion)
        return fail(QStringLiteral("the other side speaks another version (%1)").arg(version.toVariant().toString()));
    const TypeInfo *info = infoNamed(object.value(QLatin1String("type")).toString());
    if (!info)
        return fail(QStringLiteral("a message of unknown type"));
    const QJsonValue page = object.value(QLatin1String("page"));
    // The page must be a non-negative whole number: 2.5 fails because toInt gives its default 0
    // for a non-integer double, and -1 fails the last test.
    if (!page.isDouble() || page.toDouble() != double(page.toInt()) || page.toInt() < 0)
        return fail(QStringLiteral("a %1 message without its page").arg(QLatin1String(info->name)));
    for (const Field &field : info->fields) {
        if (!hasKind(object.value(QLatin1String(field.key)), field.kind))
            return fail(QStringLiteral("a %1 message without a proper %2")
                            .arg(QLatin1String(info->name), QLatin1String(field.key)));
    }
    // The envelope keys are removed so fields holds the type's own data; extra keys the table does
    // not name are kept, not rejected.
    object.remove(QLatin1String("v"));
    object.remove(QLatin1String("type"));
    object.remove(QLatin1String("page"));
    message->type = info->type;
    message->page = page.toInt();
    message->fields = object;
    return true;
}

QList<Message> Reader::feed(const QByteArray &bytes)
{
    QList<Message> out;
    if (!m_error.isEmpty())
        return out;
    m_buffer.append(bytes);
    qsizetype at = 0;
    // Several frames can complete in one call; at marks where the next unread frame starts, so the
    // buffer is trimmed once at the end.
    while (m_buffer.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + at);
        // Checked before waiting for the body, so an oversized length is refused without buffering
        // it.
        if (length > quint32(kMaxFrameBytes)) {
            m_error = QStringLiteral("a frame of %1 bytes is over the limit").arg(length);
            break;
        }
        if (m_buffer.size() - at - 4 < qsizetype(length))
            break;
        Message message;
        // decode writes its reason straight into m_error, which ends this loop and every later
        // feed.
        if (!decode(m_buffer.mid(at + 4, length), &message, &m_error))
            break;
        out.append(std::move(message));
        at += 4 + qsizetype(length);
    }
    // On error the remaining bytes are dropped; messages decoded before the bad frame in this call
    // are still returned.
    if (!m_error.isEmpty())
        m_buffer.clear();
    else
        m_buffer.remove(0, at);
    return out;
}

} // namespace WebHelperProtocol
