#include "platform/files/private_file.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &what, const QString &reason)
{
    throw PrivateFileError((what + QStringLiteral(": ") + reason).toStdString());
}

// The system's text for an error code, with the code.
QString systemError(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    if (text)
        ::LocalFree(text);
    return QStringLiteral("%1 (%2)").arg(message.isEmpty() ? QStringLiteral("error") : message).arg(code);
}

// The current user's security identifier in its text form ("S-1-5-21-…").
std::wstring currentUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        fail(QStringLiteral("cannot read the current user"), systemError(::GetLastError()));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    const bool ok = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    const DWORD error = ::GetLastError();
    ::CloseHandle(token);
    wchar_t *text = nullptr;
    if (!ok || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text))
        fail(QStringLiteral("cannot read the current user"), systemError(ok ? ::GetLastError() : error));
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// Full access for the current user and nobody else; nothing inherited from
// the folder (a folder beside the executable may let every user in). A
// folder's entry is inherited by what is made in it.
class OwnerOnly {
public:
    enum Kind { file, folder };
    explicit OwnerOnly(Kind kind)
    {
        const std::wstring sddl = (kind == folder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + currentUserSid() + L")";
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor,
                                                                    nullptr))
            fail(QStringLiteral("cannot build the access list"), systemError(::GetLastError()));
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    ~OwnerOnly() { ::LocalFree(m_descriptor); }
    OwnerOnly(const OwnerOnly &) = delete;
    OwnerOnly &operator=(const OwnerOnly &) = delete;

    SECURITY_ATTRIBUTES *attributes() { return &m_attributes; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

} // namespace

void PrivateFile::write(const QString &path, const QByteArray &bytes)
{
    OwnerOnly access(OwnerOnly::file);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        OwnerOnly folderAccess(OwnerOnly::folder);
        if (!::CreateDirectoryW(native(folder).c_str(), folderAccess.attributes()) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS)
            fail(QStringLiteral("cannot create the folder"),
                 folder + QStringLiteral(": ") + systemError(::GetLastError()));
    }
    // A new file beside the target, made with the owner-only access list
    // before any byte reaches it, then moved over the old one (a move keeps
    // the moved file's access list): readers see the old or the new content.
    const std::wstring target = native(path);
    const std::wstring temporary =
        target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L".tmp";
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, access.attributes(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(QStringLiteral("cannot write the file"), systemError(::GetLastError()));
    DWORD error = ERROR_SUCCESS;
    qsizetype done = 0;
    while (done < bytes.size() && error == ERROR_SUCCESS) {
        DWORD written = 0;
        const DWORD chunk = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 20));
        if (!::WriteFile(file, bytes.constData() + done, chunk, &written, nullptr) || written == 0)
            error = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
        done += written;
    }
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(file))
        error = ::GetLastError();
    ::CloseHandle(file);
    // An old copy marked read-only would refuse the replacement.
    if (error == ERROR_SUCCESS && QFileInfo::exists(path))
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (error == ERROR_SUCCESS &&
        !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = ::GetLastError();
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        fail(QStringLiteral("cannot write the file"), systemError(error));
    }
}
