// Stand-in for GNOME's gsettings, for the system-proxy tests. Copied into a
// folder on PATH as "gsettings". Values live in the JSON file named by
// FAKE_GSETTINGS_STORE ({"schema key": "value text"}); every invocation is
// appended to FAKE_GSETTINGS_LOG as one JSON array of its arguments.
// FAKE_GSETTINGS_NO_SCHEMA=1 behaves like a desktop without the proxy schema.
// FAKE_GSETTINGS_SET_DELAY_MS=N plays a slow desktop: each "set" takes N ms
// before its value is stored, so one cut off half-way stores nothing.

#include <QCoreApplication>
#include <QFile>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

using Json = nlohmann::ordered_json;

namespace {
Json load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    try {
        return Json::parse(file.readAll().toStdString());
    } catch (const Json::exception &) {
        return Json::object();
    }
}

void save(const QString &path, const Json &store)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(store.dump(2)));
}

std::string defaultValue(const std::string &key)
{
    if (key == "mode")
        return "'none'";
    if (key == "port")
        return "0";
    if (key == "ignore-hosts")
        return "['localhost', '127.0.0.0/8', '::1']";
    return "''";
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString logPath = qEnvironmentVariable("FAKE_GSETTINGS_LOG");
    if (!logPath.isEmpty()) {
        Json line = Json::array();
        for (const QString &arg : args)
            line.push_back(arg.toStdString());
        QFile log(logPath);
        if (log.open(QIODevice::Append | QIODevice::WriteOnly))
            log.write(QByteArray::fromStdString(line.dump()) + '\n');
    }
    const bool noSchema = qEnvironmentVariable("FAKE_GSETTINGS_NO_SCHEMA") == QLatin1String("1");
    const QString schema = args.value(1);
    if (noSchema || !schema.startsWith(QLatin1String("org.gnome.system.proxy"))) {
        std::fprintf(stderr, "No such schema \"%s\"\n", qPrintable(schema));
        return 1;
    }
    const QString storePath = qEnvironmentVariable("FAKE_GSETTINGS_STORE");
    Json store = load(storePath);
    const QString command = args.value(0);
    const std::string key = (schema + QLatin1Char(' ') + args.value(2)).toStdString();
    if (command == QLatin1String("list-keys") && args.size() == 2) {
        std::printf("mode\nautoconfig-url\nignore-hosts\nuse-same-proxy\n");
        return 0;
    }
    if (command == QLatin1String("get") && args.size() == 3) {
        const std::string value =
            store.contains(key) ? store.at(key).get<std::string>() : defaultValue(args.value(2).toStdString());
        std::printf("%s\n", value.c_str());
        return 0;
    }
    if (command == QLatin1String("set") && args.size() == 4) {
        const int delayMs = qEnvironmentVariableIntValue("FAKE_GSETTINGS_SET_DELAY_MS");
        if (delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            store = load(storePath); // another call may have stored meanwhile
        }
        store[key] = args.value(3).toStdString();
        save(storePath, store);
        return 0;
    }
    std::fprintf(stderr, "Usage: gsettings get|set|list-keys SCHEMA [KEY] [VALUE]\n");
    return 1;
}
