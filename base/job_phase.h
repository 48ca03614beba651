#pragma once

#include "base/named_values.h"

#include <QMetaType>

// What a running scan or export is doing, as its progress reports say; the window shows the phase's
// shown name in its status line.
enum class JobPhase {
    Scanning,    // the store is created and the inputs are collected
    Processing,  // inputs are read
    Saving,      // a result (or exported) file is being finished
    Exporting,   // the export's rows are written
};

inline constexpr NamedValue<JobPhase> JOB_PHASES[] = {
    {JobPhase::Scanning, "scanning", "扫描文件"},
    {JobPhase::Processing, "processing", "处理中"},
    {JobPhase::Saving, "saving", "保存中"},
    {JobPhase::Exporting, "exporting", "导出中"},
};

Q_DECLARE_METATYPE(JobPhase)
