/*
 * Decides through replaceable calls whether the console window may be hidden, then hides it. The
 * checks run in order, and the first that fails leaves the window as it is.
 */
#include "app/console.h"

#ifdef _WIN32
#include <windows.h>
#endif

void hide_owned_console(const ConsoleCalls& calls) {
    if (calls.has_output()) return;
    void* window = calls.console_window();
    if (!window) return;
    // 0 means the question failed: whose console it is stays unknown, so it is left alone.
    if (calls.attached_processes() == 1) calls.hide(window);
}

void hide_owned_console() {
#ifdef _WIN32
    ConsoleCalls calls;
    calls.has_output = [] {
        const auto present = [](DWORD which) {
            const HANDLE h = GetStdHandle(which);
            return h != nullptr && h != INVALID_HANDLE_VALUE;
        };
        return present(STD_OUTPUT_HANDLE) || present(STD_ERROR_HANDLE);
    };
    calls.console_window = [] { return static_cast<void*>(GetConsoleWindow()); };
    calls.attached_processes = [] {
        DWORD ids[2];
        // With more than two processes the call returns the number needed, so any shared console
        // still gives a value other than 1.
        return static_cast<unsigned>(GetConsoleProcessList(ids, 2));
    };
    calls.hide = [](void* window) { ShowWindow(static_cast<HWND>(window), SW_HIDE); };
    hide_owned_console(calls);
#endif
}
