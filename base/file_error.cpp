/*
 * Turns failures of the system, the C++ library and Qt files into errno values, and those into
 * Chinese text through two tables. ERRNO_KINDS maps a number to a kind and a name, and
 * SYSTEM_ERROR_TEXTS maps the kind to a reason and advice. error_number, create_folders and
 * file_errno produce the numbers; errno_text and errno_explained word them. The code is written
 * into the message in one fixed bracket form, which system_code_of and without_system_code later
 * find again.
 */
#include "base/file_error.h"

#include "base/platform.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>

// The Unknown row must stay last, because system_error_text falls back to the last row.
const std::array<SystemErrorText, 22> SYSTEM_ERROR_TEXTS{{
    {SystemError::ReadOnly, "该位置是只读的，不能写入", "请换一个保存位置。"},
    {SystemError::Denied, "没有访问权限", "请换一个位置，或请管理员开放该位置的权限。"},
    {SystemError::NoSpace, "磁盘空间不足", "请清理磁盘，或换一个保存位置。"},
    {SystemError::Quota, "已超出该磁盘分配给您的空间（配额）", "请删除不需要的文件，或换一个保存位置。"},
    {SystemError::Missing, "文件或文件夹不存在", "请检查路径是否正确，文件是否已被移动或删除。"},
    {SystemError::NotAFolder, "路径中有一部分不是文件夹", "请检查路径是否正确。"},
    {SystemError::IsAFolder, "这是一个文件夹，不是文件", "请选择一个文件。"},
    {SystemError::NameTooLong, "文件名或路径太长", "请换一个较短的名称，或靠近磁盘根目录的位置。"},
    {SystemError::TooManyOpen, "同时打开的文件太多", "请关闭一些程序或文件后重试。"},
    {SystemError::InputOutput, "读写磁盘时出错", "请检查磁盘、U 盘或网络连接后重试。"},
    {SystemError::Busy, "文件正被其他程序占用", "请关闭占用它的程序后重试。"},
    {SystemError::Exists, "同名文件已存在", ""},
    {SystemError::NotEmpty, "文件夹不是空的", ""},
    {SystemError::CrossDevice, "不能在两个磁盘之间直接移动文件", "请把保存位置放在同一个磁盘上。"},
    {SystemError::Loop, "路径中的链接太多或互相指向", "请检查路径中的快捷方式或链接。"},
    {SystemError::NoMemory, "内存不足", "请关闭一些程序后重试。"},
    {SystemError::Interrupted, "操作被系统中断", "请重试。"},
    {SystemError::InvalidName, "名称无效，可能含有系统不允许的字符", "请换一个名称或位置。"},
    {SystemError::TooLarge, "文件太大，该磁盘放不下", "请换一个保存位置。"},
    {SystemError::Network, "网络位置连接不上或已断开", "请检查网络连接后重试。"},
    {SystemError::Unsupported, "该位置的文件系统不支持这项操作",
     "请换一个保存位置，例如本机磁盘上的文件夹。"},
    {SystemError::Unknown, "系统报告了错误", ""},
}};

// Searched from the top, so the first row with a number wins. The #if around EOPNOTSUPP avoids a
// second row where it equals ENOTSUP, and the #ifdef rows exist only where the system defines the
// number.
const SystemCode ERRNO_KINDS[] = {
    {EROFS, "EROFS", SystemError::ReadOnly},
    {EACCES, "EACCES", SystemError::Denied},
    {EPERM, "EPERM", SystemError::Denied},
    {ENOSPC, "ENOSPC", SystemError::NoSpace},
    {ENOENT, "ENOENT", SystemError::Missing},
    {ENXIO, "ENXIO", SystemError::Missing},
    {ENODEV, "ENODEV", SystemError::Missing},
    {ENOTDIR, "ENOTDIR", SystemError::NotAFolder},
    {EISDIR, "EISDIR", SystemError::IsAFolder},
    {ENAMETOOLONG, "ENAMETOOLONG", SystemError::NameTooLong},
    {EMFILE, "EMFILE", SystemError::TooManyOpen},
    {ENFILE, "ENFILE", SystemError::TooManyOpen},
    {EIO, "EIO", SystemError::InputOutput},
    {EBUSY, "EBUSY", SystemError::Busy},
    {ETXTBSY, "ETXTBSY", SystemError::Busy},
    {EAGAIN, "EAGAIN", SystemError::Busy},
    {EEXIST, "EEXIST", SystemError::Exists},
    {ENOTEMPTY, "ENOTEMPTY", SystemError::NotEmpty},
    {EXDEV, "EXDEV", SystemError::CrossDevice},
    {ELOOP, "ELOOP", SystemError::Loop},
    {ENOMEM, "ENOMEM", SystemError::NoMemory},
    {EINTR, "EINTR", SystemError::Interrupted},
    {EINVAL, "EINVAL", SystemError::InvalidName},
    {EILSEQ, "EILSEQ", SystemError::InvalidName},
    {EFBIG, "EFBIG", SystemError::TooLarge},
    {ETIMEDOUT, "ETIMEDOUT", SystemError::Network},
    {ENETDOWN, "ENETDOWN", SystemError::Network},
    {ENOLINK, "ENOLINK", SystemError::Network},
    {ENOSYS, "ENOSYS", SystemError::Unsupported},
    {ENOTSUP, "ENOTSUP", SystemError::Unsupported},
    {ENOLCK, "ENOLCK", SystemError::Unsupported},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, "EOPNOTSUPP", SystemError::Unsupported},
#endif
#ifdef EDQUOT
    {EDQUOT, "EDQUOT", SystemError::Quota},
#endif
#ifdef ESTALE
    {ESTALE, "ESTALE", SystemError::Network},
#endif
#ifdef EHOSTDOWN
    {EHOSTDOWN, "EHOSTDOWN", SystemError::Network},
#endif
};
const int ERRNO_KIND_COUNT = int(sizeof ERRNO_KINDS / sizeof ERRNO_KINDS[0]);

namespace {

const SystemCode* errno_row(int error) {
    for (int i = 0; i < ERRNO_KIND_COUNT; ++i)
        if (ERRNO_KINDS[i].code == error) return &ERRNO_KINDS[i];
    return nullptr;
}

// An unlisted number still leaves a trace for support: 9999 gives "errno 9999".
QString code_name(int error) {
    const SystemCode* row = errno_row(error);
    return row ? QString::fromLatin1(row->name) : QStringLiteral("errno %1").arg(error);
}

// Must match the bracket form that errno_text writes, full-width brackets included; changing one
// without the other breaks the extraction. The capture excludes brackets, so a match cannot run
// from one bracketed part into the next.
const QRegularExpression& code_pattern() {
    static const QRegularExpression pattern(QStringLiteral("（代码 ([^（）]+)）"));
    return pattern;
}

}  // namespace

SystemError errno_kind(int error) {
    const SystemCode* row = errno_row(error);
    return row ? row->kind : SystemError::Unknown;
}

const SystemErrorText& system_error_text(SystemError kind) {
    for (const SystemErrorText& row : SYSTEM_ERROR_TEXTS)
        if (row.kind == kind) return row;
    return SYSTEM_ERROR_TEXTS.back();
}

// Both values go into one arg call, so a percent sign in the first is not taken for a placeholder.
QString errno_text(int error) {
    return QStringLiteral("%1（代码 %2）")
        .arg(QString::fromUtf8(system_error_text(errno_kind(error)).reason), code_name(error));
}

// A kind with empty advice simply ends at the stop: EEXIST gives "同名文件已存在（代码 EEXIST）。".
QString errno_explained(int error) {
    const QString advice = QString::fromUtf8(system_error_text(errno_kind(error)).advice);
    return errno_text(error) + QStringLiteral("。") + advice;
}

int error_number(const std::error_code& error) {
    if (error.category() == std::generic_category()) return error.value();
    // A system code is translated to its portable condition. One without a counterpart keeps its
    // own category, and its raw value must not be read as errno, hence EIO.
    const std::error_condition condition = error.default_error_condition();
    return condition.category() == std::generic_category() ? condition.value() : EIO;
}

int create_folders(const QString& path) {
    std::error_code error;
    // create_directories also returns false when the folder already exists, so only a set error
    // counts as failure.
    if (std::filesystem::create_directories(platform::std_path(path), error) || !error) return 0;
    // Climbs from the full path to the nearest part that exists. For /a/b/c where b is a file, c
    // does not exist, b does and is no folder, so the result is ENOTDIR.
    for (QFileInfo part(path);; part = QFileInfo(part.absolutePath())) {
        if (part.exists()) return part.isDir() ? error_number(error) : ENOTDIR;
        // Ends the climb at the root, or where a path is its own parent, which would otherwise
        // loop forever.
        if (part.isRoot() || part.absolutePath() == part.absoluteFilePath()) break;
    }
    return error_number(error);
}

int file_errno(const QFileDevice& file, int saved_errno) {
    // errno must be saved right after the failure, since later calls may change it; a nonzero
    // value wins over Qt's coarser kinds.
    if (saved_errno != 0) return saved_errno;
    switch (file.error()) {
        case QFileDevice::PermissionsError:
            return EACCES;
        case QFileDevice::OpenError: {
            // No error number: a folder opened as a file, or any failure on Windows, where the toolkit
            // calls the system's own functions. What the name stands for tells the likely reason.
            const QFileInfo info(file.fileName());
            // Tested before exists(), which is also true for a folder and would give EACCES.
            if (info.isDir()) return EISDIR;
            if (info.exists()) return EACCES;
            const QFileInfo folder(info.absolutePath());
            return folder.isDir() && !folder.isWritable() ? EACCES : ENOENT;
        }
        case QFileDevice::ResourceError:
            return ENOSPC;
        default:
            return EIO;
    }
}

QString file_error_text(const QFileDevice& file, int saved_errno) {
    return errno_text(file_errno(file, saved_errno));
}

// Gives the first code in the message, or an empty text when there is none.
QString system_code_of(const QString& message) {
    return code_pattern().match(message).captured(1);
}

// Works on a copy, as remove edits in place, and takes out every bracketed code.
QString without_system_code(const QString& message) {
    return QString(message).remove(code_pattern());
}
