#include "platform/installer/installer_command.h"
#include "platform/installer/installer_launcher.h"
#include "platform/installer/win/trust_check_win.h"
#include "platform/logging/log_categories.h"
#include "platform/process/system_program.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <shellapi.h>
#include <softpub.h>

#include <string>
#include <vector>

namespace {

// ERROR_ELEVATION_REQUIRED; not every SDK's headers name it.
constexpr DWORD kElevationRequired = 740;

std::wstring wide(const QString &text) { return text.toStdWString(); }

QString hex(DWORD code) { return QString::asprintf("0x%08lX", static_cast<unsigned long>(code)); }

// WinVerifyTrust's answers in the words the update dialog shows.
QString trustFailureText(LONG status)
{
    switch (DWORD(status)) {
    case DWORD(TRUST_E_NOSIGNATURE):
    case DWORD(TRUST_E_SUBJECT_FORM_UNKNOWN):
    case DWORD(TRUST_E_PROVIDER_UNKNOWN): return QStringLiteral("安装包没有数字签名");
    case DWORD(TRUST_E_BAD_DIGEST): return QStringLiteral("安装包与其数字签名不符，可能已被篡改");
    case DWORD(TRUST_E_EXPLICIT_DISTRUST): return QStringLiteral("安装包的签名已被系统禁止");
    case DWORD(TRUST_E_SUBJECT_NOT_TRUSTED): return QStringLiteral("安装包的数字签名不受信任");
    case DWORD(CRYPT_E_SECURITY_SETTINGS): return QStringLiteral("系统的安全设置不允许运行该安装包");
    case DWORD(CERT_E_UNTRUSTEDROOT):
    case DWORD(CERT_E_CHAINING):
    case DWORD(CERT_E_UNTRUSTEDTESTROOT): return QStringLiteral("安装包的签名证书不是由受信任的机构颁发的");
    case DWORD(CERT_E_EXPIRED): return QStringLiteral("安装包的签名证书已过期");
    case DWORD(CERT_E_REVOKED): return QStringLiteral("安装包的签名证书已被吊销");
    case DWORD(CERT_E_REVOCATION_FAILURE):
    case DWORD(CRYPT_E_REVOCATION_OFFLINE): return QStringLiteral("无法确认安装包的签名证书是否已被吊销");
    default: return QStringLiteral("安装包的数字签名校验失败（%1）").arg(hex(DWORD(status)));
    }
}

class WinInstallerLauncher final : public InstallerLauncher {
public:
    explicit WinInstallerLauncher(TrustCheck check) : m_check(std::move(check)) {}
    ~WinInstallerLauncher() override { release(); }

    QCoro::Task<void> verify(QString path) override
    {
        release();
        const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        std::wstring file = wide(native);
        // Read access for others only: from here on nobody writes, renames
        // or deletes the file until it has been started.
        HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            throw InstallerError(QStringLiteral("无法打开安装包（%1）").arg(hex(::GetLastError())));
        const std::shared_ptr<void> handle(opened, ::CloseHandle);

        // Off the UI thread: revocation data may take long to fetch. The
        // launcher may be gone when the check ends; nothing of it is touched
        // before the result.
        const LONG status = co_await checkTrustOffThread(std::move(file), handle, m_check);

        if (status != ERROR_SUCCESS) {
            qCDebug(lcUpdate).noquote()
                << QStringLiteral("[update] signature check refused the installer: %1").arg(hex(DWORD(status)));
            throw InstallerError(trustFailureText(status));
        }
        release(); // a second verify() that finished first
        m_file = handle;
        m_path = native;
    }

    QCoro::Task<void> startDetached(QString path) override
    {
        const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        if (!m_file || native.compare(m_path, Qt::CaseInsensitive) != 0)
            throw InstallerError(QStringLiteral("安装包未通过签名校验，不能启动"));
        const QString msiexec = SystemProgram::path(QStringLiteral("msiexec"));
        if (native.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive) && msiexec.isEmpty())
            throw InstallerError(QStringLiteral("找不到系统的 msiexec"));
        const InstallerCommand command = InstallerCommand::forInstaller(native, msiexec);
        start(command);
        co_return;
    }

private:
    void release()
    {
        m_file.reset();
        m_path.clear();
    }

    static void start(const InstallerCommand &command)
    {
        const std::wstring program = wide(command.program);
        std::wstring line = wide(command.windowsCommandLine());
        std::vector<wchar_t> buffer(line.begin(), line.end());
        buffer.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // No handle of ours is inherited; out of any job we may be in, so
        // the installer outlives us.
        const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
        BOOL ok = ::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                                   flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &info);
        DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && error == ERROR_ACCESS_DENIED) {
            // A job that does not allow breaking away: start inside it.
            ok = ::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                  &startup, &info);
            error = ok ? ERROR_SUCCESS : ::GetLastError();
        }
        if (ok) {
            ::CloseHandle(info.hThread);
            ::CloseHandle(info.hProcess);
            return;
        }
        if (error == kElevationRequired && command.arguments.isEmpty()) {
            startElevated(program);
            return;
        }
        throw InstallerError(QStringLiteral("无法启动安装程序（%1）").arg(hex(error)));
    }

    // An installer whose manifest asks for administrator rights: CreateProcess
    // refuses it, the system's elevation prompt starts it. The exact file, no
    // arguments, nothing looked up.
    static void startElevated(const std::wstring &program)
    {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"runas";
        info.lpFile = program.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!::ShellExecuteExW(&info)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_CANCELLED)
                throw InstallerError(QStringLiteral("已取消安装（未允许以管理员身份运行）"));
            throw InstallerError(QStringLiteral("无法启动安装程序（%1）").arg(hex(error)));
        }
        if (info.hProcess)
            ::CloseHandle(info.hProcess);
    }

    TrustCheck m_check;
    // The verified file, open (see verify()).
    std::shared_ptr<void> m_file;
    QString m_path;
};

} // namespace

std::unique_ptr<InstallerLauncher> createWinInstallerLauncher(TrustCheck check)
{
    return std::make_unique<WinInstallerLauncher>(std::move(check));
}

std::unique_ptr<InstallerLauncher> InstallerLauncher::createSystem() { return createWinInstallerLauncher(); }

QString InstallerLauncher::downloadKey() { return QStringLiteral("windows"); }
