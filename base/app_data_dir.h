#pragma once

#include <QString>

// The per-user folder for the program's local data (the database cache, "error.log"): the
// platform's local application data location formed from the organisation and application names.
// Created, with missing parents, on every call; a folder that cannot be created is still returned,
// and the file operations in it then fail with their own messages.
//
// On Linux the location follows XDG_DATA_HOME, which the tests point at a temporary folder.
QString app_data_dir();
