#pragma once

// Windows tests only: whether this runs under Wine, whose ntdll exports its
// own version function. Tests skip, with the reason, what Wine does not
// implement.

#include <windows.h>

inline bool runningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}
