// The server-list cache file as the client reads it back at start: it lies
// in the user's folder, where anything may have changed it. The input is
// taken as the whole file, and as edits (offset, byte) of a genuine file.
// Whatever the file holds, the read gives the list or nothing, never a
// failure; a genuine file reads back its list, and any changed byte makes
// it read as nothing (and the file is removed).

#include "auth/servers_cache.h"
#include "models/server.h"
#include "platform/secret_store/memory_secret_store.h"
#include "quiet_messages.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir *g_dir = nullptr;
std::shared_ptr<MemorySecretStore> g_secrets;
QByteArray g_genuine;
QList<Json> g_maps;

QString cachePath() { return g_dir->filePath(QStringLiteral("servers_cache.bin")); }

void writeFile(const QByteArray &bytes)
{
    QFile f(cachePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

std::optional<QList<Json>> load()
{
    ServersCache cache(g_secrets, cachePath());
    return runTask(cache.load());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    dropQtMessages();
    static QCoreApplication app(*argc, *argv);
    QStandardPaths::setTestModeEnabled(true);
    g_dir = new QTemporaryDir;
    g_secrets = std::make_shared<MemorySecretStore>();
    QList<Server> servers;
    for (int i = 1; i <= 3; ++i) {
        Json map = Json::object();
        map["id"] = i;
        map["name"] = "节点 " + std::to_string(i);
        map["host"] = "203.0.113." + std::to_string(i);
        map["port"] = 443;
        map["type"] = "vless";
        servers << Server::fromJson(map);
        g_maps << map;
    }
    ServersCache cache(g_secrets, cachePath());
    if (!runTask(cache.save(servers)))
        std::abort();
    QFile f(cachePath());
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    g_genuine = f.readAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The input as the whole file.
    writeFile(bytes);
    const std::optional<QList<Json>> whole = load();
    if (whole && bytes != g_genuine)
        std::abort();

    // The input as edits of the genuine file: pairs of (offset, new byte).
    QByteArray edited = g_genuine;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        edited[qsizetype(data[i]) % edited.size()] = char(data[i + 1]);
    writeFile(edited);
    const std::optional<QList<Json>> read = load();
    if ((edited == g_genuine) != read.has_value())
        std::abort();
    if (read && *read != g_maps)
        std::abort();
    if (!read && QFile::exists(cachePath()))
        std::abort();
    return 0;
}
