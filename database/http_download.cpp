#include "database/http_download.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    const DownloadOptions* options = nullptr;
    const CancelFlag* cancel = nullptr;
    QByteArray body;
    qint64 total = 0;
    bool connected = false;
    Clock::time_point last_activity = Clock::now();
    bool cancelled = false;
    bool too_large = false;
    bool timed_out = false;
    bool out_of_memory = false;

    void touch() { last_activity = Clock::now(); }
};

// The callbacks run inside libcurl's C code: nothing may be thrown through them.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (is_cancelled(t.cancel)) {
        t.cancelled = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t.total += static_cast<qint64>(n);
    if (t.total > t.options->max_size) {
        t.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        if (t.body.isEmpty()) {
            curl_off_t announced = -1;
            curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0 && announced <= t.options->max_size)
                t.body.reserve(static_cast<int>(announced));
        }
        t.body.append(data, static_cast<int>(n));
    } catch (const std::bad_alloc&) {
        t.out_of_memory = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t.touch();
    return n;
}

size_t on_header(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->touch();
    return size * count;
}

// Called once the connection (and TLS) is up, right before the request goes out: from here on the
// read time-out applies; before it, the connect time-out.
int on_connected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.touch();
    return CURL_PREREQFUNC_OK;
}

// Called often while data flows and about once a second while nothing comes.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (is_cancelled(t.cancel)) {
        t.cancelled = true;
        return 1;
    }
    if (t.connected &&
        Clock::now() - t.last_activity > std::chrono::milliseconds(t.options->read_timeout_ms)) {
        t.timed_out = true;
        return 1;
    }
    return 0;
}

QString seconds(int ms) {
    return QString::number(ms / 1000.0);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

QByteArray http_download(const DownloadOptions& options, const CancelFlag* cancel) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    check_cancel(cancel);
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw AppError(QStringLiteral("下载失败：无法初始化网络组件。"));
    CURL* curl = handle.get();

    Transfer t;
    t.curl = curl;
    t.options = &options;
    t.cancel = cancel;
    char error_text[CURL_ERROR_SIZE] = {};
    const QByteArray url = options.url.toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(DOWNLOAD_PIECE));
    // A length announced above the limit is refused before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_size));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    if (t.cancelled) throw Cancelled();
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) throw AppError(options.too_large_message);
    if (t.out_of_memory) throw std::bad_alloc();
    if (t.timed_out)
        throw AppError(
            QStringLiteral("下载超时：服务器 %1 秒内没有发送数据。").arg(seconds(options.read_timeout_ms)));
    if (rc == CURLE_OPERATION_TIMEDOUT)
        throw AppError(QStringLiteral("连接超时：%1 秒内未能连上数据库服务器。")
                           .arg(seconds(options.connect_timeout_ms)));
    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && (status < 200 || status > 299)))
        throw AppError(QStringLiteral("下载失败：服务器返回 HTTP %1。").arg(status));
    if (rc != CURLE_OK) {
        const QString detail = QString::fromUtf8(error_text[0] ? error_text : curl_easy_strerror(rc));
        throw AppError(QStringLiteral("下载失败：%1").arg(detail));
    }
    // The look before the read that found the end of the body.
    check_cancel(cancel);
    return std::move(t.body);
}
