#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Path of a committed fixture under tests/fixtures.
QString fixture_path(const QString& name);

// Writes `bytes` to `path`, creating or truncating it; fails the test on error.
void write_file(const QString& path, const QByteArray& bytes);

// The whole content of `path`; fails the test on error.
QByteArray read_file(const QString& path);

// Names of everything in folder `dir`, hidden entries included, sorted.
QStringList folder_entries(const QString& dir);

// Lets GoogleTest print texts readably in failure messages (UTF-8).
void PrintTo(const QString& text, std::ostream* os);
