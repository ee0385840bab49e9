// The page helper's frames as either side reads them off the local socket:
// the bytes fed in pieces whose size the first byte picks. Whatever arrives,
// the same messages come out as from one piece, every message read is one
// the format allows (and encodes again to a frame that reads back the same),
// and once the reader has refused the stream nothing more comes out.

#include "platform/web_helper/web_helper_protocol.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace WebHelperProtocol;

bool same(const Message &a, const Message &b) { return a.type == b.type && a.page == b.page && a.fields == b.fields; }

bool sameList(const QList<Message> &a, const QList<Message> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype step = 1 + data[0] % 89;

    Reader whole;
    const QList<Message> all = whole.feed(bytes);

    Reader cut;
    QList<Message> pieces;
    bool refused = false;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const QList<Message> got = cut.feed(bytes.mid(at, step));
        if (refused && !got.isEmpty())
            std::abort();
        pieces += got;
        refused = !cut.error().isEmpty();
    }
    if (!sameList(all, pieces) || whole.error().isEmpty() != cut.error().isEmpty())
        std::abort();

    for (const Message &m : all) {
        Reader again;
        const QList<Message> back = again.feed(encode(m));
        if (back.size() != 1 || !same(back.first(), m))
            std::abort();
    }

    // A frame's content on its own.
    Message one;
    QString error;
    if (!decode(bytes, &one, &error) && error.isEmpty())
        std::abort();
    return 0;
}
