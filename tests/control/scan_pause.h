#pragma once

#include "control/job_controller.h"

#include <QMetaObject>

#include <memory>

// Holds the next scan that `job` starts in its `report`-th report (the scan then reports every cell)
// until release(): a test acts on a scan that is running, in the middle of its input, however fast
// the machine reads it.
class ScanPause {
public:
    explicit ScanPause(JobController& job, int report = 1000);
    // Lets a scan still held go on.
    ~ScanPause();
    ScanPause(const ScanPause&) = delete;
    ScanPause& operator=(const ScanPause&) = delete;

    // Runs the event loop until the scan is held there; false when it did not come within `ms`.
    bool wait_until_held(int ms = 60000);
    // Lets the held scan go on.
    void release();

private:
    struct Shared;  // shared with the scan's thread, which may outlive the pause when a test fails
    std::shared_ptr<Shared> shared_;
    QMetaObject::Connection connection_;
};
