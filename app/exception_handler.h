#pragma once

#include <QString>

// The full description of an error that escaped: its kind, its message and the calls where it was
// raised.
QString describe_error(const QString& kind, const QString& message, const QString& trace);

// The global handler for errors that escape an event handler or a slot on the GUI thread: writes
// the full description to "error.log" in the application data folder (replacing it; a failure
// there is ignored) and shows it in a modal critical box "程序遇到错误" with the message as text and
// the description as details. The program goes on afterwards.
void exception_handler(const QString& kind, const QString& message, const QString& trace);
