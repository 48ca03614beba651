// Result rows handed to a thread in batches: every row arrives once, whole and in order, across
// batches and drains; the consumer's first failure stops it and reaches the producer once.
#include "job/row_queue.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A row whose every field says which row it is; the repeating texts are shared copies of `shared`.
ResultRow make_row(int i, const std::vector<QString>& shared) {
    ResultRow row;
    row.phone = QString::number(13800000000LL + i);
    row.location = row.province = shared[std::size_t(i) % shared.size()];
    row.carrier = shared[std::size_t(i + 1) % shared.size()];
    row.virtual_ = i % 3 == 0 ? QString() : shared[0];
    row.status = i % 2 == 0 ? RowStatus::Matched : RowStatus::Unlisted;
    row.city = shared[std::size_t(i + 2) % shared.size()];
    row.source = QStringLiteral("/输入/名单.txt");
    row.sheet = i < 5 ? QString() : QStringLiteral("Sheet%1").arg(i / 5);
    row.row_no = i + 1;
    row.col_no = i % 4 + 1;
    row.raw = QStringLiteral("+86 %1").arg(row.phone);
    return row;
}

TEST(RowQueue, EveryRowArrivesOnceWholeAndInOrderAcrossBatchesAndDrains) {
    const std::vector<QString> shared = {QStringLiteral("广东"), QStringLiteral("中国移动"),
                                         QStringLiteral("深圳"), QStringLiteral("北京")};
    std::vector<ResultRow> got;
    std::vector<ResultRow> sent;
    {
        RowQueue queue([&got](const ResultRow& row) { got.push_back(row); }, 3);
        // One producer row, changed in place for every row as the scan does: the queue's copies
        // never follow the producer's later changes.
        ResultRow row;
        for (int i = 0; i < 17; ++i) {
            const ResultRow next = make_row(i, shared);
            row.phone.resize(0);
            row.phone.append(next.phone);
            row.raw.resize(0);
            row.raw.append(next.raw);
            row.location = next.location;
            row.carrier = next.carrier;
            row.virtual_ = next.virtual_;
            row.status = next.status;
            row.province = next.province;
            row.city = next.city;
            row.source = next.source;
            row.sheet = next.sheet;
            row.row_no = next.row_no;
            row.col_no = next.col_no;
            queue.add(row);
            sent.push_back(next);
            // A drain in the middle of a batch, and one on its edge.
            if (i == 7 || i == 11) {
                queue.drain();
                ASSERT_EQ(got.size(), sent.size());
            }
        }
        queue.drain();
    }
    EXPECT_EQ(got, sent);
}

TEST(RowQueue, TheConsumersFirstFailureStopsItAndReachesTheProducerOnce) {
    const std::vector<QString> shared = {QStringLiteral("广东")};
    // Failing in the first batch is told by the next hand-over, from add(); failing in the last
    // rows, by drain() alone.
    const struct {
        int fail_at;
        bool told_by_add;
    } cases[] = {{1, true}, {9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail_at);
        std::vector<qint64> got;
        RowQueue queue(
            [&got, fail_at = c.fail_at](const ResultRow& row) {
                if (row.row_no == fail_at + 1)
                    throw AppError(QStringLiteral("写入结果文件失败：磁盘空间不足"));
                got.push_back(row.row_no);
            },
            4);
        int thrown_by_add = 0;
        for (int i = 0; i < 10; ++i) {
            try {
                queue.add(make_row(i, shared));
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("写入结果文件失败：磁盘空间不足"));
                ++thrown_by_add;
            }
        }
        bool thrown_by_drain = false;
        try {
            queue.drain();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("写入结果文件失败：磁盘空间不足"));
            thrown_by_drain = true;
        }
        EXPECT_EQ(thrown_by_add > 0, c.told_by_add);
        EXPECT_NE(thrown_by_drain, c.told_by_add) << "told once, by add() or by drain()";
        EXPECT_NO_THROW(queue.drain()) << "told already";
        // The rows before the failure, and none after it.
        std::vector<qint64> before;
        for (int i = 1; i <= c.fail_at; ++i)
            before.push_back(i);
        EXPECT_EQ(got, before);
    }
}

}  // namespace
