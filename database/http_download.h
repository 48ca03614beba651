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
    // The whole download must end within this time (0: no deadline)…
    int deadline_ms = 0;
    // …and, once `rate_grace_ms` have passed, bring at least `min_rate` bytes a second on average,
    // so that a server that drips a byte now and then gives up long before the deadline.
    int rate_grace_ms = 0;
    qint64 min_rate = 0;
};

// Size of one read of the body: libcurl hands the body over in pieces of at most this many bytes,
// and every piece is counted against the size limit and preceded by a look at the cancel flag.
inline constexpr int DOWNLOAD_PIECE = 65536;

// Returns the whole body of a successful (2xx) response. Only http and https are spoken, also on
// redirects; certificates are checked. Throws AppError with a Chinese message carrying the
// transport's own text (unreachable host, time-out, error status, a deadline or a rate missed),
// AppError with `too_large_message` as soon as the body passes `max_size`, or Cancelled when `cancel`
// is seen set (about once a second while nothing arrives, and before each piece).
QByteArray http_download(const DownloadOptions& options, const CancelFlag* cancel);
