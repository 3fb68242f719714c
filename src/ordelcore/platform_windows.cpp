#include "ordelcore/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

const char *platform_name() {
    return sizeof(void *) == 8 ? "Win64" : "Win32";
}

int platform_module_path(char *buf, int size) {
    // The module that holds this function is the library, whatever program
    // loaded it.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&platform_module_path), &module))
        module = nullptr;
    char path[MAX_PATH + 1];
    DWORD length = module ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    if (length >= MAX_PATH)  // cut by the system: only the cut part is known
        length = MAX_PATH;
    path[length] = '\0';
    if (buf && size > 0) {
        const DWORD take = length < static_cast<DWORD>(size - 1) ? length : static_cast<DWORD>(size - 1);
        std::memcpy(buf, path, take);
        buf[take] = '\0';
    }
    return static_cast<int>(length);
}

void platform_fatal_message(const char *title, const char *text) {
    // Without an owner window, task-modal is what keeps the caller's other
    // windows from being used while the box is up.
    MessageBoxA(nullptr, text, title, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
