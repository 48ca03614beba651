/*
 * Drains cell readers into vectors that the reader tests compare, with or without catching the
 * error that ends a sequence, and supplies the checks and the temporary files around them. The
 * path overloads create a reader with iter_cells and hand it to the overloads that pull from a
 * reader.
 */
#include <gtest/gtest.h>

#include "reader_test_support.h"

#include "support/test_support.h"

#include <filesystem>

std::vector<CellRecord> read_all(CellReader& reader) {
    std::vector<CellRecord> out;
    CellRecord record;
    // One record is reused for the pulls; push_back stores a copy.
    while (reader.next(record))
        out.push_back(record);
    return out;
}

Encoding encoding_named(const char* name) {
    const std::optional<Encoding> encoding = from_stored(ENCODINGS, QString::fromLatin1(name));
    EXPECT_TRUE(encoding.has_value()) << name;
    // Auto lets the test run on after the failure is recorded; ASSERT macros cannot be used in a
    // function that returns a value.
    return encoding.value_or(Encoding::Auto);
}

std::vector<CellRecord> read_cells(const QString& path, Encoding encoding, int column) {
    auto reader = iter_cells(path, encoding, column);
    return read_all(*reader);
}

ReadOutcome read_until_error(CellReader& reader) {
    ReadOutcome outcome;
    CellRecord record;
    try {
        while (reader.next(record))
            outcome.records.push_back(record);
    } catch (const AppError& e) {
        outcome.error = e.message();
    }
    return outcome;
}

ReadOutcome read_until_error(const QString& path, Encoding encoding, int column) {
    // The temporary reader lives until the call returns and is destroyed with it.
    return read_until_error(*iter_cells(path, encoding, column));
}

std::vector<QString> texts(const std::vector<CellRecord>& records) {
    std::vector<QString> out;
    for (const CellRecord& r : records)
        out.push_back(r.value.text_form());
    return out;
}

void expect_rising_fractions(const std::vector<CellRecord>& records, double last) {
    ASSERT_FALSE(records.empty());
    EXPECT_GT(records.front().fraction, 0.0);
    // Needs an input of many records: with one or two, the first fraction could already reach a
    // half.
    EXPECT_LT(records.front().fraction, 0.5);
    for (size_t i = 1; i < records.size(); ++i)
        ASSERT_GE(records[i].fraction, records[i - 1].fraction);
    EXPECT_DOUBLE_EQ(records.back().fraction, last);
}

int open_descriptors() {
    int count = 0;
    // Listing the folder opens a descriptor that is counted too. Compare differences between two
    // calls, not absolute numbers.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

QString ReaderTest::file(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    write_file(path, bytes);
    return path;
}
