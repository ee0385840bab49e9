// The core's output as the engine reads it: standard output cut into lines
// (in reads of the size the first byte picks), each line cleaned of terminal
// codes and checked for the start and failure markers and as a connection-log
// line; and every line read as a line of the control interface's traffic
// stream.

#include "platform/process/line_splitter.h"
#include "services/singbox_core.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype step = size > 0 ? 1 + data[0] % 97 : 1;
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        lines += splitter.feed(bytes.mid(at, step));
    lines += splitter.flush();
    // Cutting never loses or invents a byte: the lines and their breaks make
    // the input again, "\r" before a break aside.
    qsizetype kept = 0;
    for (const QByteArray &line : lines)
        kept += line.size();
    if (kept > bytes.size() || (bytes.count('\n') > 0 && lines.size() < bytes.count('\n')))
        std::abort();

    for (const QByteArray &line : lines) {
        const QString raw = QString::fromUtf8(line);
        const QString clean = LineSplitter::stripAnsi(raw);
        if (clean.contains(QChar(0x1b)))
            std::abort();
        SingboxCore::isStartLine(clean);
        SingboxCore::isFailureLine(SingboxCore::stripColorCodes(raw));
        if (const auto connection = SingboxCore::parseConnectionLine(raw)) {
            if (connection->time.size() != 8 || connection->tag.isEmpty() || connection->destination.isEmpty())
                std::abort();
        }
        if (const auto rates = SingboxCore::parseTrafficLine(line.trimmed())) {
            if (rates->first < 0 || rates->second < 0)
                std::abort();
        }
    }
    return 0;
}
