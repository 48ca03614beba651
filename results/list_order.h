#pragma once

#include "base/errors.h"
#include "base/platform.h"
#include "store/results_store.h"

#include <QString>

#include <cstdint>
#include <vector>

// The ids of the rows that pass a filters record, in the result list's order, worked out once for
// one state of a store and kept for the requests that follow: paging through a sorted, filtered
// list then reads only the rows of each page. The order is the sort column's (text by its UTF-8
// bytes, row_no and col_no as numbers) in the chosen direction, ties by id ascending; for the
// store's order, id order in the chosen direction.
//
// A finished job's store is read through its column table (ListColumns); a store still being written
// has its rows read in one pass, except that in id order the full chunks of the column table written
// so far give the first rows and only the rows after them are read. Either way they are ordered here, not by
// the database's sorter: a sort column with few distinct values (region, carrier, status, source…) is ordered
// by counting, which is a fraction of the cost of sorting every row.
class ListOrder {
public:
    // The ordered ids for `filters` and `sort` in `direction` on `db`,
    // whose open read transaction shows the store at `path` holding rows up to `max_id`. Rows are only
    // ever appended to a store, so the same file with the same highest id holds the same rows: such a
    // request reuses the ids of the last one. Throws AppError from the store, Cancelled when `stop`
    // is set.
    const std::vector<qint64>& ids(Connection& db, const QString& path, qint64 max_id, const Filters& filters,
                                   SortKey sort, bool descending, const CancelFlag& stop);

private:
    struct Key {
        QString path;
        platform::FileStamp stamp;  // with the file's change time: a new file at the same path differs
        qint64 max_id = -1;
        Filters filters;
        SortKey sort;
        bool descending = false;
        bool operator==(const Key& other) const;
    };

    void compute(Connection& db, qint64 max_id, const Filters& filters, SortKey sort, bool descending,
                 const CancelFlag& stop);

    Key key_;
    bool valid_ = false;
    std::vector<qint64> ids_;
};
