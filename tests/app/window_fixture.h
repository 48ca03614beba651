#pragma once

#include "app/arrow_widgets.h"
#include "app/main_window.h"
#include "app/pane_splitter.h"
#include "app/path_edit.h"
#include "app/results_model.h"
#include "app/summary_view.h"
#include "control/database_controller.h"
#include "dialog_answers.h"

#include <gtest/gtest.h>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>

#include <initializer_list>
#include <memory>

// The part of `window` (a control, a layout, the list's model) whose object name is `name`: how tests
// reach the window's controls. A failure of the test when it has none of that type.
template <typename T>
T* part(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) ADD_FAILURE() << "the window has no " << name;
    return found;
}

// The widgets of `window` named `names`, in that order.
QList<QWidget*> parts(const QObject& window, std::initializer_list<const char*> names);

// The program's look for a screen whose available area is `available`, for as long as it lives.
class ScreenLook {
public:
    explicit ScreenLook(const QSize& available);
    ~ScreenLook();
    ScreenLook(const ScreenLook&) = delete;
    ScreenLook& operator=(const ScreenLook&) = delete;

private:
    QFont font_;
};

// The size a test gives `window` on a screen whose available area is `available`: `size`, or, when
// that is empty, the size the window takes by itself on a first start.
QSize sized_for(const MainWindow& window, const QSize& available, const QSize& size);

// A test with a private home: the application data folder and the settings store are the test's own
// (see SetUp), and every dialog is pre-answered.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The application data folder as the program forms it.
    QString data_dir() const;
    QString settings_file() const;  // not on Windows, where the settings are in the registry
    // The settings store the window keeps its choices in (the same keys and values it reads).
    static QSettings settings_store();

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
    QList<std::pair<QString, QVariant>> saved_settings_;
#ifdef _WIN32
    QString test_data_root() const;
#endif
};
