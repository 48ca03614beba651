#pragma once

#include "base/errors.h"

#include <QByteArray>
#include <QString>

// One plain GET of a file over HTTP or HTTPS, on the calling thread.
struct DownloadOptions {
    QString url;
    QByteArray user_agent;
    // Bodies longer than this are refused while they arrive.
    qint64 max_size = 0;
    // The message of the refusal.
    QString too_large_message;
    int connect_timeout_ms = 8000;
    // Longest wait for the next bytes once connected.
    int read_timeout_ms = 8000;
};

// Size of one read of the body: libcurl hands the body over in pieces of at most this many bytes,
// and every piece is counted against the size limit and preceded by a look at the cancel flag.
inline constexpr int DOWNLOAD_PIECE = 65536;

// Returns the whole body of a successful (2xx) response. Only http and https are spoken, also on
// redirects; certificates are checked. Throws AppError with a Chinese message carrying the
// transport's own text (unreachable host, time-out, error status), AppError with
// `too_large_message` as soon as the body passes `max_size`, or Cancelled when `cancel` is seen set.
QByteArray http_download(const DownloadOptions& options, const CancelFlag* cancel);
