/*
 * Opens a workbook's ZIP file through libzip and hands out its entries as streams of inflated
 * bytes, held to limits on size and compression ratio and, at their end, checked against the
 * declared length and CRC. libzip takes its bytes through the callback of Source, whose running
 * count tells an entry how much stored data its own reads took. ZipArchive::open() picks the
 * route: unencrypted deflate goes from read_file() through inflate(), the rest comes straight from
 * read_file(). Both routes meet in ZipEntry::read(), which counts and checks. Entries add to one
 * total in their archive, so it must outlive them.
 */
#include "input/zip_archive.h"

#include "input/reader_support.h"

#include <QLocale>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <vector>

// The archive's file, served to libzip through our own source so that we see every compressed
// byte that libzip takes from it.
struct ZipArchive::Source {
    QFile file;
    platform::FileStamp stamp;
    qint64 size = 0;
    // Runs on across all entries and is not reset between them; read_file() takes the difference
    // around one call.
    qint64 bytes_read = 0;
    zip_error_t error;

    Source() { zip_error_init(&error); }
    ~Source() { zip_error_fini(&error); }

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
};

zip_int64_t ZipArchive::Source::callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<Source*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            // Nothing to release here: the QFile is opened by ZipArchive's constructor and belongs
            // to Source, not to libzip.
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n = s->file.read(static_cast<char*>(data), static_cast<qint64>(len));
            if (n < 0) {
                zip_error_set(&s->error, ZIP_ER_READ, 0);
                return -1;
            }
            s->bytes_read += n;
            return n;
        }
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(s->size);
            // libzip uses a stat field only when its bit is set in `valid`.
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, len);
        case ZIP_SOURCE_SEEK: {
            // Turns the request (an offset from the start, the position or the end) into an
            // absolute offset and rejects one outside the file. At position 100 of 1000 bytes, a
            // move of +50 from the position gives 150.
            const zip_int64_t offset =
                zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->file.pos()),
                                               static_cast<zip_uint64_t>(s->size), data, len, &s->error);
            if (offset < 0) return -1;
            if (!s->file.seek(offset)) {
                zip_error_set(&s->error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return s->file.pos();
        case ZIP_SOURCE_SUPPORTS:
            // The list of commands must end with -1; a command added to the switch has to be named
            // here too, or libzip takes it as unsupported.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

namespace {

// Gives a phrase without a full stop, since callers set it inside their own sentence.
QString zip_error_text(int code) {
    switch (code) {
        case ZIP_ER_NOZIP:
            return QStringLiteral("文件不是 ZIP 格式（可能已加密、已损坏，或并非 XLSX 工作簿）");
        case ZIP_ER_INCONS:
            return QStringLiteral("ZIP 结构不一致，文件可能已损坏或不完整");
        case ZIP_ER_CRC:
            return QStringLiteral("数据校验失败，文件可能已损坏");
        case ZIP_ER_COMPNOTSUPP:
            return QStringLiteral("使用了不支持的压缩方式");
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return QStringLiteral("内容已加密");
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_EOF:
            return QStringLiteral("读取文件失败，文件可能不完整");
        case ZIP_ER_MEMORY:
            return QStringLiteral("内存不足");
        default: {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            // Copied into a QString before zip_error_fini(), which may free the string that `e`
            // owns.
            const QString text = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            return text;
        }
    }
}

QString bytes_text(qint64 bytes) {
    QLocale locale = QLocale::c();
    // The C locale leaves out group separators by default; with them 1048576 reads "1,048,576".
    locale.setNumberOptions(QLocale::DefaultNumberOptions);  // with "," between thousands
    return locale.toString(bytes);
}

}  // namespace

ZipArchive::ZipArchive(const QString& path, ZipLimits limits)
    : source_(std::make_unique<Source>()), limits_(limits) {
    open_input_file(source_->file, path, &source_->stamp);
    source_->size = source_->file.size();
    // libzip takes an empty file for an empty archive; for us it is no workbook at all.
    if (source_->size == 0)
        throw AppError(QStringLiteral("无法打开工作簿：%1。").arg(zip_error_text(ZIP_ER_NOZIP)));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&Source::callback, source_.get(), &error);
    if (src) {
        zip_ = zip_open_from_source(src, ZIP_RDONLY, &error);
        // A successful open hands `src` over to the archive; after a failed one it is still ours
        // to free.
        if (!zip_) zip_source_free(src);
    }
    // The code is taken out before the error is released, and the throw waits until both are done.
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!zip_) throw AppError(QStringLiteral("无法打开工作簿：%1。").arg(zip_error_text(code)));
}

ZipArchive::ZipArchive(const QString& path, const ZipArchive& same) : ZipArchive(path, same.limits_) {
    // The same file, unchanged since.
    if (source_->stamp != same.source_->stamp || source_->size != same.source_->size)
        throw AppError(FILE_SWAPPED_MESSAGE);
}

ZipArchive::~ZipArchive() {
    // Closes without writing anything. It runs before the members are destroyed, so `source_` is
    // still there if libzip calls back.
    if (zip_) zip_discard(zip_);
}

qint64 ZipArchive::locate(const QString& name) const {
    return zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE);
}

bool ZipArchive::contains(const QString& name) const {
    return locate(name) >= 0;
}

QStringList ZipArchive::entry_names() const {
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // An entry without a readable name is skipped, so a position in this list need not be the
        // entry's index in the archive.
        if (name) names << QString::fromUtf8(name);
    }
    return names;
}

std::unique_ptr<ZipEntry> ZipArchive::open(const QString& name, qint64 max_bytes) {
    const qint64 index = locate(name);
    if (index < 0) throw AppError(QStringLiteral("工作簿已损坏：缺少“%1”。").arg(name));
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Both CRC and size must be known, because read() compares against them at the end of the
    // entry.
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & (ZIP_STAT_CRC | ZIP_STAT_SIZE)) != (ZIP_STAT_CRC | ZIP_STAT_SIZE)) {
        throw AppError(
            QStringLiteral("无法读取工作簿中的“%1”：%2。").arg(name, zip_error_text(ZIP_ER_INCONS)));
    }
    // A deflated entry is read as it is stored and inflated by ISA-L, several times faster than
    // the library's zlib; other methods and encrypted entries go through the library.
    const bool raw_deflate = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE &&
                             (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                             stat.encryption_method == ZIP_EM_NONE;
    // With ZIP_FL_COMPRESSED libzip hands out the stored bytes and does not verify the inflated
    // data, which leaves that check to read().
    zip_file_t* file =
        zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), raw_deflate ? ZIP_FL_COMPRESSED : 0);
    if (!file) {
        throw AppError(QStringLiteral("无法读取工作簿中的“%1”：%2。")
                           .arg(name, zip_error_text(zip_error_code_zip(zip_get_error(zip_)))));
    }
    auto entry = std::unique_ptr<ZipEntry>(
        new ZipEntry(*this, file, name, max_bytes, stat.crc, static_cast<qint64>(stat.size), raw_deflate));
    return entry;
}

// The state keeps a pointer into `input` from one inflate() call to the next, so unread input must
// stay in place between calls.
struct ZipEntry::Inflater {
    inflate_state state;
    std::vector<unsigned char> input = std::vector<unsigned char>(128 * 1024);
    bool input_done = false;
    bool finished = false;
    Inflater() { isal_inflate_init(&state); }
};

ZipEntry::ZipEntry(ZipArchive& archive, zip_file* file, QString name, qint64 max_bytes, quint32 crc,
                   qint64 declared_size, bool raw_deflate)
    : archive_(archive),
      file_(file),
      name_(std::move(name)),
      max_bytes_(max_bytes),
      expected_crc_(crc),
      declared_size_(declared_size) {
    if (raw_deflate) inflater_ = std::make_unique<Inflater>();
}

ZipEntry::~ZipEntry() {
    zip_fclose(file_);
}

void ZipEntry::fail_check() const {
    throw AppError(QStringLiteral("文件已损坏（校验失败）：工作簿中的“%1”与其校验值或长度不符，"
                                  "文件在保存或传输中被改动过。")
                       .arg(name_));
}

// Bytes of the entry as the library hands them out: inflated, or as stored for a raw deflate.
qint64 ZipEntry::read_file(char* buffer, qint64 size) {
    // The compressed size is measured, not taken from the archive's headers, so the ratio check in
    // read() rests on bytes really consumed.
    const qint64 before = archive_.source_->bytes_read;
    const zip_int64_t n = zip_fread(file_, buffer, static_cast<zip_uint64_t>(size));
    compressed_ += archive_.source_->bytes_read - before;
    if (n < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(file_));
        // The library's own check at the end of the entry found what ours would find.
        if (code == ZIP_ER_CRC || code == ZIP_ER_INCONS) fail_check();
        throw AppError(QStringLiteral("无法读取工作簿中的“%1”：%2。").arg(name_, zip_error_text(code)));
    }
    return n;
}

// Returns as soon as some output exists, possibly less than `size`; 0 means the stream has
// finished, which read() takes as the end.
qint64 ZipEntry::inflate(char* buffer, qint64 size) {
    Inflater& z = *inflater_;
    inflate_state& state = z.state;
    state.next_out = reinterpret_cast<uint8_t*>(buffer);
    // `avail_out` has 32 bits: a `size` of 4 GiB would be cut to 0, so one call is held to 1 GiB.
    state.avail_out = static_cast<uint32_t>(std::min<qint64>(size, 1 << 30));
    // The comparison means "nothing written yet". Input can be used up without giving output, for
    // instance on a block's header, and returning 0 then would look like the end.
    while (!z.finished && state.avail_out == static_cast<uint32_t>(std::min<qint64>(size, 1 << 30))) {
        if (state.avail_in == 0 && !z.input_done) {
            const qint64 n =
                read_file(reinterpret_cast<char*>(z.input.data()), static_cast<qint64>(z.input.size()));
            z.input_done = n == 0;
            state.next_in = z.input.data();
            state.avail_in = static_cast<uint32_t>(n);
        }
        const int status = isal_inflate(&state);
        if (status < 0) fail_check();  // no valid deflate stream: the data was changed
        // The last block may end in a call that also wrote bytes; those are returned first, and
        // the next call skips the loop and returns 0.
        if (state.block_state == ISAL_BLOCK_FINISH) z.finished = true;
        // The stored data ended before its deflate stream did.
        if (!z.finished && z.input_done && state.avail_in == 0 &&
            state.avail_out == static_cast<uint32_t>(std::min<qint64>(size, 1 << 30)))
            fail_check();
    }
    return static_cast<qint64>(state.next_out - reinterpret_cast<uint8_t*>(buffer));
}

qint64 ZipEntry::read(char* buffer, qint64 size) {
    const qint64 n = inflater_ ? inflate(buffer, size) : read_file(buffer, size);
    if (n == 0) {
        // Reached only when the caller reads until 0; one that stops earlier has not had the
        // length and CRC compared.
        if (inflated_ != declared_size_ || crc_ != expected_crc_) fail_check();
        return 0;
    }
    crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(buffer), static_cast<quint64>(n));
    inflated_ += n;
    archive_.total_inflated_ += n;
    const ZipLimits& limits = archive_.limits_;
    // Tested after the bytes are in the buffer but before they are handed over: with a cap of 100
    // and reads of 64, the second read makes 128 and throws.
    if (inflated_ > max_bytes_) {
        throw AppError(QStringLiteral("工作簿中的“%1”解压后超过 %2 字节的上限，可能是压缩炸弹，已拒绝读取。")
                           .arg(name_, bytes_text(max_bytes_)));
    }
    if (archive_.total_inflated_ > limits.total_bytes) {
        throw AppError(QStringLiteral("工作簿解压后超过 %1 字节的上限，可能是压缩炸弹，已拒绝读取。")
                           .arg(bytes_text(limits.total_bytes)));
    }
    // At least 1, so that the division below is defined even when no stored bytes have been
    // counted yet.
    const qint64 compressed = std::max<qint64>(compressed_, 1);
    // Small entries may compress very well, hence the grace. The division drops the remainder:
    // 1009 bytes from 10 give 100 and pass a ratio of 100, while 1010 give 101 and are refused.
    if (inflated_ > limits.ratio_grace_bytes && inflated_ / compressed > limits.ratio) {
        throw AppError(QStringLiteral("工作簿中的“%1”压缩比异常（超过 %2:1），可能是压缩炸弹，已拒绝读取。")
                           .arg(name_)
                           .arg(limits.ratio));
    }
    return n;
}

// Discards the content; its use is that read() applies the limits on the way and compares length
// and CRC at the end.
void ZipEntry::read_to_end() {
    char buffer[16384];
    while (read(buffer, sizeof buffer) > 0) {
    }
}
