// Private files on Windows (cached account data, the core's configuration
// with the node credentials): the file carries an access list of its own
// that lets the current user alone in, even in a folder open to everyone.

#include "platform/files/private_file.h"
#include "services/singbox_config.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace {

std::wstring native(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// The file's access list in its text form ("D:P(A;;FA;;;S-1-5-…)"), or empty.
QString accessList(const QString &path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(native(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t *text = nullptr;
    QString result;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        result = QString::fromWCharArray(text);
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

QString currentUserSid()
{
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    wchar_t *text = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text);
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sid;
}

// A folder everyone may read and write, as a folder beside an executable
// installed by hand may be.
bool makeOpenFolder(const QString &path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool ok = ::CreateDirectoryW(native(path).c_str(), &attributes);
    ::LocalFree(descriptor);
    return ok;
}

} // namespace

class TestPrivateFileWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void ownerOnlyInAnOpenFolder_data()
    {
        QTest::addColumn<bool>("coreConfiguration");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("new private file") << false << false;
        QTest::newRow("private file replaced") << false << true;
        QTest::newRow("core configuration replaced") << true << true;
    }
    void ownerOnlyInAnOpenFolder()
    {
        QFETCH(bool, coreConfiguration);
        QFETCH(bool, replacing);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("open"));
        QVERIFY(makeOpenFolder(folder));
        // Wine keeps no access list as given: it turns it into the file's
        // Unix mode and reads back one made from that mode.
        const bool exactLists = accessList(folder) == QLatin1String("D:P(A;OICI;FA;;;WD)");

        const QString path = folder + QStringLiteral("/orvex_singbox_debug.json");
        if (replacing) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old, open to everyone");
            old.close();
            QVERIFY(accessList(path).contains(QLatin1String(";WD)"))); // the folder's, inherited
            QFile::setPermissions(path, QFileDevice::ReadOwner);       // the read-only flag
        }
        const QByteArray text = R"({"outbounds":[{"password":"secret"}]})";
        if (coreConfiguration) {
            QString error;
            QVERIFY2(SingboxConfig::writeConfigFile(path, QString::fromUtf8(text), &error), qPrintable(error));
        } else {
            PrivateFile::write(path, text);
        }
        QCOMPARE(PrivateFile::read(path), std::optional<QByteArray>(text));
        const QString acl = accessList(path);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("orvex_singbox_debug.json")});
        if (!exactLists) {
            // Through the Unix mode: nothing for everyone else.
            QVERIFY2(!acl.contains(QLatin1String(";WD)")), qPrintable(acl));
            QVERIFY2(acl.contains(currentUserSid()), qPrintable(acl));
            QSKIP(qPrintable(QStringLiteral("the exact access list is not checked: Wine maps it to the Unix mode "
                                            "(read back: %1)")
                                 .arg(acl)));
        }
        // Protected (nothing inherited), one entry: full access for us.
        QCOMPARE(acl, QStringLiteral("D:P(A;;FA;;;%1)").arg(currentUserSid()));
    }

    // The operating system's reason reaches the caller.
    void failureCarriesTheReason()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkdir(path)); // a folder where the file should go
        try {
            PrivateFile::write(path, "x");
            QFAIL("wrote over a folder");
        } catch (const PrivateFileError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1Char('(')), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestPrivateFileWin)
#include "tst_private_file_win.moc"
