#pragma once

// Helpers of the cell reader tests: draining a reader, open file descriptors, a temporary folder.

#include "input/cell_reader.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <vector>

// Every record of `reader` until its end (errors propagate).
std::vector<CellRecord> read_all(CellReader& reader);

// The encoding whose stored name is `name` (a test fails on any other name).
Encoding encoding_named(const char* name);

// Every record of the input, as iter_cells delivers it.
std::vector<CellRecord> read_cells(const QString& path, Encoding encoding = Encoding::Auto, int column = 0);

// The records read before the error, and the error's message (empty when there was none).
struct ReadOutcome {
    std::vector<CellRecord> records;
    QString error;
};
ReadOutcome read_until_error(CellReader& reader);
ReadOutcome read_until_error(const QString& path, Encoding encoding = Encoding::Auto, int column = 0);

// The text values of `records`, in order.
std::vector<QString> texts(const std::vector<CellRecord>& records);

// The fractions of `records` start low, never fall, and end at `last`.
void expect_rising_fractions(const std::vector<CellRecord>& records, double last);

// Number of file descriptors this process has open.
int open_descriptors();

// A temporary folder for one test; files are written into it by name.
class ReaderTest : public ::testing::Test {
protected:
    QString file(const QString& name, const QByteArray& bytes);
    QTemporaryDir dir_;
};
