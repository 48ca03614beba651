/*
 * Fetches one file with libcurl's easy interface and blocks the caller until the transfer ends.
 * http_download configures a handle and a Transfer on its stack; during curl_easy_perform the
 * callbacks collect the body, measure time and progress, and look at the cancel flag. A callback
 * that wants to stop sets a flag in Transfer and returns a value that makes libcurl abort. Once
 * libcurl has returned, http_download turns that flag, or else the result code and HTTP status,
 * into an exception.
 */
#include "database/http_download.h"

#include <curl/curl.h>

#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// State of one transfer, reached by the callbacks through libcurl's user pointers. It needs no
// lock, because the callbacks run on the thread that is inside curl_easy_perform. `options` and
// `cancel` are borrowed from the caller.
struct Transfer {
    CURL* curl = nullptr;
    const DownloadOptions* options = nullptr;
    const CancelFlag* cancel = nullptr;
    QByteArray body;
    qint64 total = 0;
    bool connected = false;
    Clock::time_point started = Clock::now();
    // Must stay declared after `started`, whose value it copies: members are initialised in order
    // of declaration.
    Clock::time_point last_activity = started;
    bool cancelled = false;
    bool past_deadline = false;
    bool too_slow = false;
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
    // Counted before the append, so the piece that passes the limit is never stored: with max_size
    // 100000 and 90000 bytes so far, a piece of 16384 makes 106384 and ends the transfer. This
    // also covers responses that announce no length.
    t.total += static_cast<qint64>(n);
    if (t.total > t.options->max_size) {
        t.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        // Reserves the whole buffer at the first piece to spare repeated regrowth. libcurl reports
        // -1 for an unknown length; then the array simply grows with each append.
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

// Header lines count as activity for the read time-out but not towards `total`. Any return value
// other than the full size would abort the transfer.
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
    // The checks run in a fixed order and the first that applies sets its flag, which decides the
    // message the user gets. Any non-zero return aborts.
    auto& t = *static_cast<Transfer*>(user);
    if (is_cancelled(t.cancel)) {
        t.cancelled = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    if (t.connected && now - t.last_activity > std::chrono::milliseconds(t.options->read_timeout_ms)) {
        t.timed_out = true;
        return 1;
    }
    // Runs from the construction of Transfer, so connecting counts towards the deadline and the
    // rate. The rate test multiplies instead of dividing: with min_rate 4096, at 40000 ms a total
    // below 163840 bytes is too slow.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.started).count();
    if (t.options->deadline_ms > 0 && elapsed > t.options->deadline_ms) {
        t.past_deadline = true;
        return 1;
    }
    // The average since the start: a drip that keeps each read alive still fails here.
    if (t.options->min_rate > 0 && elapsed > t.options->rate_grace_ms &&
        t.total * 1000 < t.options->min_rate * elapsed) {
        t.too_slow = true;
        return 1;
    }
    return 0;
}

QString seconds(int ms) {
    return QString::number(ms / 1000.0);
}

// A span of time in the words of a message: "5 分钟", "30 秒", "0.2 秒".
QString duration_text(int ms) {
    // Only whole minutes are given as minutes: 90000 ms becomes "90 秒".
    if (ms >= 60000 && ms % 60000 == 0) return QStringLiteral("%1 分钟").arg(ms / 60000);
    return seconds(ms) + QStringLiteral(" 秒");
}

// A word on the commoner error statuses, for the message.
QString status_meaning(long status) {
    switch (status) {
        case 401:
        case 403:
            return QStringLiteral("拒绝访问");
        case 404:
        case 410:
            return QStringLiteral("文件不存在");
        case 407:
            return QStringLiteral("代理服务器要求登录");
        case 429:
            return QStringLiteral("请求过于频繁");
        default:
            // An empty result makes failure_message leave out the parentheses: 503 gets an
            // explanation, 418 only its number.
            return status >= 500 ? QStringLiteral("服务器内部错误") : QString();
    }
}

// The Chinese sentence for a failed transfer: what happened and what the user can do, then the
// library's own text in parentheses.
QString failure_message(CURLcode rc, long status, const QString& host, const QString& detail) {
    const QString library = detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(detail);
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("下载失败：找不到更新服务器 %1。请检查网络连接和 DNS 设置后重试。")
                       .arg(host) +
                   library;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("下载失败：找不到代理服务器。请检查系统的代理设置后重试。") + library;
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral(
                       "下载失败：无法连接更新服务器 %1，连接被拒绝或服务器无法到达。请稍后重试，"
                       "或检查防火墙和代理设置。")
                       .arg(host) +
                   library;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return QStringLiteral(
                       "下载失败：无法与更新服务器 %1 建立安全连接（证书无法验证或加密协商失败）。"
                       "请检查电脑的日期和时间，以及网络是否要求先登录或经过代理，然后重试。")
                       .arg(host) +
                   library;
        case CURLE_URL_MALFORMAT:  // no address at all, e.g. a redirect to another scheme curl lacks
        case CURLE_UNSUPPORTED_PROTOCOL:
            return QStringLiteral(
                       "下载失败：更新地址或其跳转不是 http 或 https 地址，已拒绝。请确认更新地址。") +
                   library;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return QStringLiteral("下载失败：与更新服务器的连接在传输中断开。请稍后重试。") + library;
        case CURLE_HTTP_RETURNED_ERROR:
        // A transfer can end with CURLE_OK and still have no 2xx status, because
        // CURLOPT_FAILONERROR only rejects 400 and above; a 304 arrives here this way.
        case CURLE_OK: {
            const QString meaning = status_meaning(status);
            return QStringLiteral(
                       "下载失败：服务器返回 HTTP %1%2。更新地址可能已失效或服务器暂时不可用，"
                       "请稍后重试，或使用“导入数据库”。")
                .arg(status)
                .arg(meaning.isEmpty() ? QString() : QStringLiteral("（%1）").arg(meaning));
        }
        default:
            return QStringLiteral("下载失败：网络错误。请检查网络连接后重试。") + library;
    }
}

// Lets unique_ptr free the handle on every way out of http_download, the throws included.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

QByteArray http_download(const DownloadOptions& options, const CancelFlag* cancel) {
    // libcurl's global set-up is process-wide, while downloads may start on several threads;
    // call_once runs it a single time and makes the others wait for it.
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
    // Starts zeroed, because libcurl does not fill it for every failure; an empty text selects
    // curl_easy_strerror below.
    char error_text[CURL_ERROR_SIZE] = {};
    const QByteArray url = options.url.toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Without this an error page would be delivered to on_body like the file itself.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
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
    // Progress reports are off by default; without this line on_progress is never called, and the
    // read time-out, deadline and minimum rate have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    // The flags come before `rc`, which after an abort by a callback only says that a callback
    // stopped the transfer and would be reported as a network error.
    if (t.cancelled) throw Cancelled();
    // The flag stands for bytes counted in on_body, the result code for libcurl's own check of the
    // size.
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) throw AppError(options.too_large_message);
    if (t.out_of_memory) throw std::bad_alloc();
    if (t.past_deadline)
        throw AppError(QStringLiteral("下载超时：%1内未能下载完成（已收到 %2 字节），已停止下载。"
                                      "请稍后重试，或使用“导入数据库”。")
                           .arg(duration_text(options.deadline_ms))
                           .arg(t.total));
    if (t.too_slow)
        throw AppError(
            QStringLiteral("下载过慢：%1后平均速度仍低于每秒 %2 字节（已收到 %3 字节），已停止下载。"
                           "请检查网络后重试，或使用“导入数据库”。")
                .arg(duration_text(options.rate_grace_ms))
                .arg(options.min_rate)
                .arg(t.total));
    if (t.timed_out)
        throw AppError(QStringLiteral("下载超时：服务器 %1 秒内没有发送数据。请稍后重试。")
                           .arg(seconds(options.read_timeout_ms)));
    // Can be worded as a connection failure because the connect time-out is the only time limit
    // given to libcurl; the others are kept by on_progress.
    if (rc == CURLE_OPERATION_TIMEDOUT)
        throw AppError(QStringLiteral("连接超时：%1 秒内未能连上数据库服务器。请检查网络连接后重试。")
                           .arg(seconds(options.connect_timeout_ms)));
    if (rc != CURLE_OK || status < 200 || status > 299) {
        const QString detail = QString::fromUtf8(error_text[0] ? error_text : curl_easy_strerror(rc));
        throw AppError(failure_message(rc, status, QUrl(options.url).host(), detail));
    }
    // The look before the read that found the end of the body.
    check_cancel(cancel);
    // The explicit move is needed: a plain return moves a local variable, but not a member of one.
    return std::move(t.body);
}
