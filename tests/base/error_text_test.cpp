#include "base/error_text.h"
#include "base/errors.h"
#include "base/file_error.h"
#include "base/sqlite_handle.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <system_error>

#include <new>
#include <stdexcept>

// Every worker and both programs turn a caught exception into the user's text the same way.
TEST(ErrorText, KeepsOwnMessagesAndNamesLibraryFailuresInTheirContext) {
    const AppError own(QStringLiteral("无法读取文件：a.csv"));
    const std::bad_alloc memory;
    const std::runtime_error library("disk I/O error");
    const struct {
        const std::exception& error;
        QString (*context)(const QString&);
        QString text;
    } cases[] = {
        {own, nullptr, QStringLiteral("无法读取文件：a.csv")},
        // A message of our own is complete: no context is put around it.
        {own, store_failure, QStringLiteral("无法读取文件：a.csv")},
        {memory, nullptr, QStringLiteral("内存不足。")},
        {memory, store_failure, QStringLiteral("结果库操作失败：内存不足。")},
        {library, nullptr, QStringLiteral("disk I/O error")},
        {library, store_failure, QStringLiteral("结果库操作失败：disk I/O error")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(c.error, c.context), c.text) << c.text.toStdString();
}

// The system's errors in the user's words: every kind said once, in Chinese, with what to do where
// that helps; the system's code kept in the message for support.
TEST(SystemErrorText, EveryKindIsSaidOnceInChinese) {
    for (std::size_t i = 0; i < SYSTEM_ERROR_TEXTS.size(); ++i) {
        const SystemErrorText& row = SYSTEM_ERROR_TEXTS[i];
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i) << "out of order";
        const QString reason = QString::fromUtf8(row.reason);
        const QString advice = QString::fromUtf8(row.advice);
        SCOPED_TRACE(reason.toStdString());
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_FALSE(reason.endsWith(QStringLiteral("。")));
        EXPECT_TRUE(advice.isEmpty() || advice.endsWith(QStringLiteral("。")));
        // No English sentence slips in (the letters of "U 盘" aside).
        EXPECT_FALSE(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).match(reason + advice).hasMatch());
    }
    for (int i = 0; i < ERRNO_KIND_COUNT; ++i)
        for (int j = i + 1; j < ERRNO_KIND_COUNT; ++j)
            EXPECT_NE(ERRNO_KINDS[i].code, ERRNO_KINDS[j].code) << ERRNO_KINDS[j].name << " twice";
}

TEST(SystemErrorText, TheErrorsAUserMeetsHaveTheirOwnWords) {
    const struct {
        int code;
        SystemError kind;
        const char* text;
        const char* advice;
    } cases[] = {
        {EROFS, SystemError::ReadOnly, "该位置是只读的，不能写入（代码 EROFS）", "请换一个保存位置。"},
        {EACCES, SystemError::Denied, "没有访问权限（代码 EACCES）",
         "请换一个位置，或请管理员开放该位置的权限。"},
        {EPERM, SystemError::Denied, "没有访问权限（代码 EPERM）",
         "请换一个位置，或请管理员开放该位置的权限。"},
        {ENOSPC, SystemError::NoSpace, "磁盘空间不足（代码 ENOSPC）", "请清理磁盘，或换一个保存位置。"},
#ifdef EDQUOT
        {EDQUOT, SystemError::Quota, "已超出该磁盘分配给您的空间（配额）（代码 EDQUOT）",
         "请删除不需要的文件，或换一个保存位置。"},
#endif
        {ENOENT, SystemError::Missing, "文件或文件夹不存在（代码 ENOENT）",
         "请检查路径是否正确，文件是否已被移动或删除。"},
        {ENOTDIR, SystemError::NotAFolder, "路径中有一部分不是文件夹（代码 ENOTDIR）",
         "请检查路径是否正确。"},
        {EISDIR, SystemError::IsAFolder, "这是一个文件夹，不是文件（代码 EISDIR）", "请选择一个文件。"},
        {ENAMETOOLONG, SystemError::NameTooLong, "文件名或路径太长（代码 ENAMETOOLONG）",
         "请换一个较短的名称，或靠近磁盘根目录的位置。"},
        {EMFILE, SystemError::TooManyOpen, "同时打开的文件太多（代码 EMFILE）",
         "请关闭一些程序或文件后重试。"},
        {EIO, SystemError::InputOutput, "读写磁盘时出错（代码 EIO）", "请检查磁盘、U 盘或网络连接后重试。"},
        {EBUSY, SystemError::Busy, "文件正被其他程序占用（代码 EBUSY）", "请关闭占用它的程序后重试。"},
        {EEXIST, SystemError::Exists, "同名文件已存在（代码 EEXIST）", ""},
        {EFBIG, SystemError::TooLarge, "文件太大，该磁盘放不下（代码 EFBIG）", "请换一个保存位置。"},
        {ENOTSUP, SystemError::Unsupported, "该位置的文件系统不支持这项操作（代码 ENOTSUP）",
         "请换一个保存位置，例如本机磁盘上的文件夹。"},
        // A number the table does not know still says that the system failed, and which number.
        {4242, SystemError::Unknown, "系统报告了错误（代码 errno 4242）", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errno_kind(c.code), c.kind);
        EXPECT_EQ(errno_text(c.code), QString::fromUtf8(c.text));
        EXPECT_EQ(errno_explained(c.code),
                  QString::fromUtf8(c.text) + QStringLiteral("。") + QString::fromUtf8(c.advice));
    }
}

TEST(SystemErrorText, AMessageBoxShowsTheSentenceAndKeepsTheCodeApart) {
    const QString message = QStringLiteral("保存目录不可写入 D:\\结果：") + errno_explained(EROFS);
    EXPECT_EQ(system_code_of(message), QStringLiteral("EROFS"));
    EXPECT_EQ(without_system_code(message),
              QStringLiteral("保存目录不可写入 D:\\结果：该位置是只读的，不能写入。请换一个保存位置。"));
    EXPECT_EQ(system_code_of(QStringLiteral("请设置结果保存目录。")), QString());
}

// A failed toolkit file operation is said in the same words, by errno when the failure left one.
TEST(SystemErrorText, AToolkitFileFailureIsSaidInTheSameWords) {
    QTemporaryDir dir;
    QFile missing(dir.filePath(QStringLiteral("无此文件.txt")));
    errno = 0;
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(file_error_text(missing, errno), errno_text(ENOENT));
    QFile folder(dir.path());
    errno = 0;
    ASSERT_FALSE(folder.open(QIODevice::ReadOnly));
    EXPECT_EQ(file_error_text(folder, errno), errno_text(EISDIR));
    // Without an error number, as on Windows, the name tells the likely reason.
    EXPECT_EQ(file_errno(folder, 0), EISDIR);
    EXPECT_EQ(file_errno(missing, 0), ENOENT);
    QFile nowhere(dir.filePath(QStringLiteral("无此文件夹/日志.txt")));
    ASSERT_FALSE(nowhere.open(QIODevice::WriteOnly));
    EXPECT_EQ(file_errno(nowhere, 0), ENOENT);
}

// The standard library's file functions report their failures in the same words, and a folder
// that cannot be made because a file stands in its way says so on every system.
TEST(SystemErrorText, AStandardLibraryFailureIsSaidInTheSameWords) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("文件")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(errno_kind(create_folders(file.fileName() + QStringLiteral("/子文件夹/结果"))),
              SystemError::NotAFolder);
    EXPECT_EQ(create_folders(dir.filePath(QStringLiteral("新文件夹/结果"))), 0);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("新文件夹/结果"))).isDir());
    EXPECT_EQ(create_folders(dir.filePath(QStringLiteral("新文件夹/结果"))), 0);
    EXPECT_EQ(error_number(std::make_error_code(std::errc::read_only_file_system)), EROFS);
#ifndef _WIN32
    EXPECT_EQ(error_number(std::error_code(EROFS, std::system_category())), EROFS);
#endif
    // A failure of no system at all is a failure to read or write.
    EXPECT_EQ(error_number(std::make_error_code(std::io_errc::stream)), EIO);
}
