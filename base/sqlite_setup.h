#pragma once

#include <sqlite3.h>

// Sets the database library up for this program; called at the start of main, before any
// connection is opened. The library then keeps no count of the memory it allocates: nothing here
// reads that count, and keeping it takes one lock, shared by every connection, on every allocation
// (a few percent of the store's insert thread). Called too late it changes nothing, which costs
// only that lock.
inline void set_up_sqlite() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}
