#pragma once

#include "base/errors.h"
#include "store/results_store.h"

// Reading the results store for the result list and the export: the pieces both readers share.

// Makes every statement on `db` fail with the library's interrupt error while `stop` is set; the
// library looks at the flag every 1000 virtual-machine steps. `stop` must outlive the connection's
// use.
void interrupt_when(Connection& db, const CancelFlag* stop);

// The number of rows of `results` that pass `filters`.
qint64 count_filtered(Connection& db, const Filters& filters);

// filter_sql for the rows with ids above `after_id` only (every row when it is 0).
std::pair<QString, QStringList> filters_after(const Filters& filters, qint64 after_id);
