#pragma once

#include <functional>

// The console calls that decide whether the program hides its console window. On Windows they are
// the system's; tests give their own.
struct ConsoleCalls {
    // The process has a standard output or a standard error stream.
    std::function<bool()> has_output;
    // The process's console window, or null (GetConsoleWindow).
    std::function<void*()> console_window;
    // How many processes share the console, asked with room for 2 (GetConsoleProcessList); 0 on failure.
    std::function<unsigned()> attached_processes;
    // Hides the window (ShowWindow with command 0).
    std::function<void(void*)> hide;
};

// Hides a console window that belongs to this program alone, when the program has neither a
// standard output nor a standard error stream. A console shared with another process (a command
// shell that started the program) stays visible.
void hide_owned_console(const ConsoleCalls& calls);

// The above with the system's calls on Windows; does nothing on every other system. Never fails.
void hide_owned_console();
