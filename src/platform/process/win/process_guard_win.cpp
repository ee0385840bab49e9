#include "platform/process/process_guard.h"

#include "platform/logging/log_categories.h"

#include <QProcess>

#include <windows.h>

#include <memory>
#include <vector>

// Windows 10's attribute; older headers may not name it.
#ifndef PROC_THREAD_ATTRIBUTE_JOB_LIST
#define PROC_THREAD_ATTRIBUTE_JOB_LIST 0x0002000D
#endif

namespace {

// One job for the whole run. Its handle is never closed by us: Windows closes
// it when the client ends, however it ends, and then kills every member.
HANDLE clientJob()
{
    static HANDLE job = [] {
        HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
        if (!handle) {
            qCDebug(lcProcess) << "[process] CreateJobObject failed:" << ::GetLastError();
            return HANDLE(nullptr);
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &info, sizeof info)) {
            const DWORD error = ::GetLastError();
            qCDebug(lcProcess) << "[process] SetInformationJobObject failed:" << error;
        }
        return handle;
    }();
    return job;
}

// The extended start-up information CreateProcess gets instead of QProcess's
// own: the same fields, and an attribute list naming the client's job, so the
// process is a member from its first instruction (a program that starts one
// of its own before a later assignment would leave it outside the job). It
// lives as long as the process object's modifier, past the CreateProcess
// call that reads it.
class JobStartup {
public:
    ~JobStartup() { clear(); }

    // Fills in `args`; false (and `args` untouched) when the system refuses
    // the attribute list.
    bool apply(QProcess::CreateProcessArguments *args, HANDLE job)
    {
        clear();
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_buffer.assign(size ? size : 1, 0);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            const DWORD error = ::GetLastError();
            qCDebug(lcProcess) << "[process] InitializeProcThreadAttributeList failed:" << error;
            return false;
        }
        m_list = list;
        m_job = job;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &m_job, sizeof m_job, nullptr,
                                         nullptr)) {
            const DWORD error = ::GetLastError();
            qCDebug(lcProcess) << "[process] the job list attribute was refused:" << error;
            clear();
            return false;
        }
        m_info = STARTUPINFOEXW{};
        m_info.StartupInfo = *reinterpret_cast<const STARTUPINFOW *>(args->startupInfo);
        m_info.StartupInfo.cb = sizeof m_info;
        m_info.lpAttributeList = list;
        args->startupInfo = reinterpret_cast<decltype(args->startupInfo)>(&m_info.StartupInfo);
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
        return true;
    }

private:
    void clear()
    {
        if (m_list)
            ::DeleteProcThreadAttributeList(m_list);
        m_list = nullptr;
    }

    std::vector<char> m_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    HANDLE m_job = nullptr;
    STARTUPINFOEXW m_info{};
};

} // namespace

void ProcessGuard::prepare(QProcess &process)
{
    HANDLE job = clientJob();
    if (!job)
        return;
    auto startup = std::make_shared<JobStartup>();
    process.setCreateProcessArgumentsModifier(
        [startup, job](QProcess::CreateProcessArguments *args) { startup->apply(args, job); });
}

void ProcessGuard::adopt(QProcess &process)
{
    // Only a process that could not be made inside the job (see prepare) is
    // assigned now, late.
    HANDLE job = clientJob();
    const qint64 pid = process.processId();
    if (!job || pid <= 0)
        return;
    // IsProcessInJob wants the full query right under Wine.
    HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid));
    if (!child) {
        const DWORD error = ::GetLastError();
        qCDebug(lcProcess) << "[process] OpenProcess failed:" << error;
        return;
    }
    BOOL member = FALSE;
    if (!::IsProcessInJob(child, job, &member) || !member) {
        qCDebug(lcProcess) << "[process] assigning a process to the job after its start";
        if (!::AssignProcessToJobObject(job, child)) {
            const DWORD error = ::GetLastError();
            qCDebug(lcProcess) << "[process] AssignProcessToJobObject failed:" << error;
        }
    }
    ::CloseHandle(child);
}

void ProcessGuard::endDescendants(QProcess &)
{
    // The job object ends what is left of a child's tree with the client.
}
