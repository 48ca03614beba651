#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <exception>

// An operation failed. The message is complete and ready to be shown to the user (Chinese).
class AppError : public std::exception {
public:
    explicit AppError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The operation saw its cancel flag set. Never shown as a failure.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Set by the GUI thread, polled by a worker.
using CancelFlag = std::atomic<bool>;

inline bool is_cancelled(const CancelFlag* cancel) noexcept {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

inline void check_cancel(const CancelFlag* cancel) {
    if (is_cancelled(cancel)) throw Cancelled();
}
