#include "base/error_text.h"
#include "base/errors.h"
#include "base/sqlite_handle.h"

#include <gtest/gtest.h>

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
