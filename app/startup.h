#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

class QApplication;

// Names under which the program identifies itself. The application data folder is formed from the
// organisation and application names; the saved choices live under the settings name.
inline constexpr char ORGANIZATION_NAME[] = "ZemraSoftware";
inline constexpr char APPLICATION_NAME[] = "ZemraPhoneLookup";
inline constexpr char SETTINGS_NAME[] = "Carvane";

// Toolkit settings that must be made before the application object exists: high-DPI scaling,
// high-DPI pixmaps and unrounded scale factors.
void prepare_high_dpi();

// Application name, organisation name and the empty display name.
void set_application_identity();

// The application font for a primary screen whose available area (minus task bars) is `available`:
// "Microsoft YaHei UI" on Windows, "Noto Sans CJK SC" elsewhere; 9 pt below 800 × 1150, else 10 pt.
QFont application_font(const QSize& available);

// The smaller layout, for an available area below 680 high or 900 wide.
bool compact_screen(const QSize& available);

// The primary screen's available area, in device-independent pixels.
QSize available_screen_size();

// Folders searched for resource files, in order: the folder a self-unpacking package unpacked
// the program into (empty when not run from one), the folder of the program itself, and the folder
// of the first command-line argument when it ends in ".exe".
QStringList resource_folders(const QString& unpacked_dir, const QString& program_dir,
                             const QString& first_argument);

// The path of `name` under the first of `folders` where it is a regular file; when none has it,
// the path under the first folder.
QString resource_path(const QString& name, const QStringList& folders);

// The same for the running program. Resources ship beside the executable.
QString resource_path(const QString& name);
