// The server list cache: a key in the secret store, the list in an owner-only
// file sealed with it, the old secret-store form moved over, and the writes
// that are skipped (unchanged list) or dropped (superseded, cleared).

#include "auth/servers_cache.h"
#include "platform/files/private_file.h"
#include "support/fake_secret_store.h"
#include "support/standin_wait.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

Json node(int id, const char *name)
{
    Json m = Json::object();
    m["id"] = id;
    m["name"] = name;
    m["host"] = "hk01.nodes.example.org";
    m["port"] = 443;
    m["password"] = "s3cret-012345";
    return m;
}

QList<Server> servers(const QList<Json> &maps)
{
    QList<Server> out;
    for (const Json &m : maps)
        out << Server::fromJson(m);
    return out;
}

QList<Json> twoMaps() { return {node(1, "香港 01"), node(2, "日本 02")}; }

QList<Server> twoNodes() { return servers(twoMaps()); }

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestServersCache : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_case = 0;
    QString m_path;
    std::shared_ptr<FakeSecretStore> m_secrets;
    std::unique_ptr<ServersCache> m_cache;

    std::optional<QList<Json>> load() { return awaitTask(m_cache->load()); }

    // A path under a plain file: no file can be written there, whoever runs the test.
    QString blockedPath()
    {
        const QString plain = m_dir.filePath(QStringLiteral("plain%1").arg(m_case));
        QFile f(plain);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write("x");
        return plain + QStringLiteral("/servers.bin");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // A folder of its own that does not exist yet: the cache makes it.
        m_path = m_dir.filePath(QStringLiteral("case%1/data/servers.bin").arg(++m_case));
        m_secrets = std::make_shared<FakeSecretStore>();
        m_cache = std::make_unique<ServersCache>(m_secrets, m_path);
    }

    void cleanup() { m_secrets->release(); }

    void roundTripKeepsOnlyAKeyInTheSecretStore()
    {
        QCOMPARE(load(), std::nullopt);
        QVERIFY(awaitTask(m_cache->save(twoNodes())));
        const auto got = load();
        QVERIFY(got);
        QCOMPARE(got->size(), 2);
        QVERIFY(got->at(0) == twoMaps().at(0));
        QVERIFY(got->at(0).begin().key() == "id"); // key order kept

        // The secret store holds one short key; the list is in the file, sealed.
        QCOMPARE(m_secrets->entries().keys(), QStringList{QString::fromLatin1(ServersCache::keyKey)});
        QVERIFY(m_secrets->entries().value(QString::fromLatin1(ServersCache::keyKey)).size() < 64);
        const QByteArray bytes = fileBytes(m_path);
        QVERIFY(bytes.startsWith("OSC1"));
        for (const QByteArray &clear : {QByteArray("hk01.nodes"), QByteArray("s3cret"), QByteArray("香港")})
            QVERIFY2(!bytes.contains(clear), clear.constData());
        // Unix modes; on Windows the file's own access list keeps others out
        // (the private files' Windows test reads it back).
        if (QSysInfo::kernelType() != QLatin1String("winnt")) {
            QCOMPARE(QFileInfo(m_path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QCOMPARE(QFileInfo(QFileInfo(m_path).absolutePath()).permissions() &
                         (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                     QFileDevice::Permissions());
        }

        // A second object over the same store and file reads it back.
        ServersCache again(m_secrets, m_path);
        QCOMPARE(awaitTask(again.load())->size(), 2);
    }

    void unchangedListIsNotWrittenAgain()
    {
        QVERIFY(awaitTask(m_cache->save(twoNodes())));
        const QByteArray first = fileBytes(m_path);
        QVERIFY(!awaitTask(m_cache->save(twoNodes())));
        QCOMPARE(fileBytes(m_path), first); // a rewrite would carry a new nonce
        // Also across a restart (the digest is in the file, not in memory).
        ServersCache restarted(m_secrets, m_path);
        QVERIFY(!awaitTask(restarted.save(twoNodes())));

        QList<Json> changed = twoMaps();
        changed[1]["port"] = 8443;
        QVERIFY(awaitTask(m_cache->save(servers(changed))));
        QVERIFY(load()->at(1)["port"] == Json(8443));
        QVERIFY(awaitTask(m_cache->save({})));
        QVERIFY(load() == std::optional<QList<Json>>(QList<Json>{}));
    }

    // A cache written by an earlier version (the JSON array in the secret
    // store) is read, moved into the file and then removed.
    void oldFormatIsMovedIntoTheFile()
    {
        m_secrets->setEntry(ServersCache::legacyKey, QString::fromUtf8(dumpJson(Json::array({node(7, "旧")}))));
        const auto got = load();
        QVERIFY(got);
        QVERIFY(got->at(0)["id"] == Json(7));
        QVERIFY(!m_secrets->contains(ServersCache::legacyKey));
        QVERIFY(QFile::exists(m_path));
        ServersCache restarted(m_secrets, m_path);
        QVERIFY(awaitTask(restarted.load())->at(0)["name"] == Json("旧"));
    }

    void oldFormatIsRemovedByTheFirstSave()
    {
        m_secrets->setEntry(ServersCache::legacyKey, QStringLiteral("[]"));
        awaitTask(m_cache->save(twoNodes()));
        QVERIFY(!m_secrets->contains(ServersCache::legacyKey));
        QCOMPARE(load()->size(), 2);
    }

    void oldFormatStaysWhenTheFileCannotBeWritten()
    {
        m_cache = std::make_unique<ServersCache>(m_secrets, blockedPath());
        m_secrets->setEntry(ServersCache::legacyKey, QString::fromUtf8(dumpJson(Json::array({node(7, "旧")}))));
        QCOMPARE(load()->size(), 1);
        QVERIFY(m_secrets->contains(ServersCache::legacyKey));
    }

    void unreadableCachesGiveNone_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a flipped byte in the ciphertext") << QStringLiteral("flip");
        QTest::newRow("a flipped byte in the digest") << QStringLiteral("digest");
        QTest::newRow("cut short") << QStringLiteral("cut");
        QTest::newRow("another key") << QStringLiteral("key");
        QTest::newRow("a key that is no key") << QStringLiteral("bad key");
        QTest::newRow("the key is gone") << QStringLiteral("no key");
        QTest::newRow("the secret store fails") << QStringLiteral("store");
    }
    void unreadableCachesGiveNone()
    {
        QFETCH(QString, damage);
        awaitTask(m_cache->save(twoNodes()));
        QByteArray bytes = fileBytes(m_path);
        if (damage == QLatin1String("flip"))
            bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 1);
        else if (damage == QLatin1String("digest"))
            bytes[10] = char(bytes[10] ^ 1);
        else if (damage == QLatin1String("cut"))
            bytes.truncate(40);
        PrivateFile::write(m_path, bytes);
        if (damage == QLatin1String("key"))
            m_secrets->setEntry(ServersCache::keyKey, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
        else if (damage == QLatin1String("bad key"))
            m_secrets->setEntry(ServersCache::keyKey, QStringLiteral("%%%"));
        else if (damage == QLatin1String("no key"))
            awaitTask(m_secrets->remove(QString::fromLatin1(ServersCache::keyKey)));
        else if (damage == QLatin1String("store"))
            m_secrets->setFailReads(true);

        ServersCache restarted(m_secrets, m_path);
        QCOMPARE(awaitTask(restarted.load()), std::nullopt);
        // A file the key does not open is worth nothing and goes; one whose
        // key could not be read this time stays.
        QCOMPARE(QFile::exists(m_path), damage == QLatin1String("store"));
        m_secrets->setFailReads(false);
        // The next save makes a good cache again.
        awaitTask(restarted.save(twoNodes()));
        QCOMPARE(awaitTask(restarted.load())->size(), 2);
    }

    void failedWriteKeepsTheOldFile()
    {
        awaitTask(m_cache->save(twoNodes()));
        const QByteArray before = fileBytes(m_path);
        const QString folder = QFileInfo(m_path).absolutePath();
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const bool readOnlyHolds = !QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
        if (readOnlyHolds) { // not as root
            QVERIFY_THROWS_EXCEPTION(PrivateFileError, awaitTask(m_cache->save(servers({node(9, "x")}))));
            QCOMPARE(fileBytes(m_path), before);
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ServersCache blocked(m_secrets, blockedPath());
        QVERIFY_THROWS_EXCEPTION(PrivateFileError, awaitTask(blocked.save(twoNodes())));
        QCOMPARE(load()->size(), 2);
    }

    // Sign-out while a save waits for a slow keyring: nothing of the old
    // account is written afterwards.
    void clearWhileASaveWaitsWritesNothing()
    {
        m_secrets->hold();
        auto save = m_cache->save(twoNodes());
        QTRY_COMPARE(m_secrets->waiting(), 1);
        auto clear = m_cache->clear();
        m_secrets->release();
        awaitTask(std::move(clear));
        QVERIFY(!awaitTask(std::move(save)));
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(m_secrets->entries().isEmpty()); // no key made for it either
        QCOMPARE(load(), std::nullopt);
    }

    void newerSaveWins()
    {
        awaitTask(m_cache->save(twoNodes())); // the key is known from here on
        m_cache = std::make_unique<ServersCache>(m_secrets, m_path);
        m_secrets->hold();
        auto older = m_cache->save(servers({node(1, "older")}));
        QTRY_COMPARE(m_secrets->waiting(), 1);
        auto newer = m_cache->save(servers({node(1, "newer")}));
        m_secrets->release();
        QVERIFY(awaitTask(std::move(newer)));
        QVERIFY(!awaitTask(std::move(older)));
        QVERIFY(load()->at(0)["name"] == Json("newer"));
    }

    void clearRemovesEverything()
    {
        m_secrets->setEntry(ServersCache::legacyKey, QStringLiteral("[]"));
        awaitTask(m_cache->save(twoNodes()));
        m_secrets->setEntry(ServersCache::legacyKey, QStringLiteral("[]"));
        awaitTask(m_cache->clear());
        QVERIFY(m_secrets->entries().isEmpty());
        QVERIFY(!QFile::exists(m_path));
        QCOMPARE(load(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestServersCache)
#include "tst_servers_cache.moc"
