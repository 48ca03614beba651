#pragma once

#include "base/constants.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

class QApplication;
class QCoreApplication;

// The saved choices live under the settings name; the organisation and application names, which form
// the application data folder, are in base/constants.h (the batch command uses them too).
inline constexpr char SETTINGS_NAME[] = "Carvane";

// Toolkit settings that must be made before the application object exists: high-DPI scaling,
// high-DPI pixmaps and unrounded scale factors.
void prepare_high_dpi();

// Application name, organisation name and the empty display name.
void set_application_identity();

// Puts the toolkit's own texts (standard buttons such as "确定", the edit boxes' context menus, its
// file dialog) into Simplified Chinese, from the toolkit's installed translations. Without them
// those texts stay as the toolkit writes them; nothing else changes. Returns whether they loaded.
bool install_toolkit_translations(QCoreApplication& app);

// The program's look for a primary screen whose available area is `available`: the Fusion style (with
// ▲ for an ascending column on every system), `application_font` and the style sheet `STYLE`.
void apply_look(QApplication& app, const QSize& available);

// The application font for a primary screen whose available area (minus task bars) is `available`:
// "Microsoft YaHei UI" on Windows (else "Microsoft YaHei", "SimHei", "SimSun", as the system has them),
// "Noto Sans CJK SC" elsewhere; 9 pt below 800 × 1150, else 10 pt.
QFont application_font(const QSize& available);

// The smaller layout, for an available area below 680 high or 900 wide.
bool compact_screen(const QSize& available);

// A laptop-sized screen, below 800 high or 1150 wide: the smaller font, and a snug layout that leaves
// the result list its room.
bool small_screen(const QSize& available);

// The primary screen's available area, in device-independent pixels.
QSize available_screen_size();

// Folders searched for resource files, in order: the folder a self-unpacking package unpacked
// the program into (empty when not run from one), the folder of the program itself (where the build
// and the installation put them), share/trellion beside the program's bin/ or libexec/trellion/
// folder, and the folder of the first command-line argument when it ends in ".exe".
QStringList resource_folders(const QString& unpacked_dir, const QString& program_dir,
                             const QString& first_argument);

// The path of `name` under the first of `folders` where it is a regular file; when none has it,
// the path under the first folder.
QString resource_path(const QString& name, const QStringList& folders);

// The same for the running program. Resources ship beside the executable.
QString resource_path(const QString& name);
