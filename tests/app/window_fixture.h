#pragma once

#include "app/main_window.h"
#include "dialog_answers.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <memory>

// A test with a private home: the application data folder (through XDG_DATA_HOME) and the settings
// store live in a temporary folder, and every dialog is pre-answered.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The application data folder as the program forms it.
    QString data_dir() const;
    QString settings_file() const;

    // A shown main window.
    std::unique_ptr<MainWindow> open_window();
    // Runs the event loop until the window's database operation has ended.
    static bool wait_for_database(MainWindow& window);
    // The log panel's lines without their time stamps.
    static QStringList log_lines(const MainWindow& window);

    QTemporaryDir home_;
    DialogAnswers answers_;

private:
    QByteArray saved_data_home_;
};
