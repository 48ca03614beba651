#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Path of a committed fixture under tests/fixtures.
QString fixture_path(const QString& name);

// Writes `bytes` to `path`, creating or truncating it; fails the test on error.
void write_file(const QString& path, const QByteArray& bytes);

// The whole content of `path`; fails the test on error.
QByteArray read_file(const QString& path);

// Lets GoogleTest print texts readably in failure messages (UTF-8).
void PrintTo(const QString& text, std::ostream* os);
