#pragma once

#include "base/errors.h"

#include <QThread>

// A background worker: a thread whose run() does one piece of work and reports through queued
// signals. The GUI thread asks it to stop by setting `cancel`; the work polls the flag and winds
// down in order.
class WorkerThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    CancelFlag cancel{false};
};
