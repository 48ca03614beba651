#pragma once

// Which carrier runs a block of mobile numbers: public allocation facts by leading digits. The
// generator of the built-in database takes each entry's carrier from this table, and the scan job
// gives a number whose prefix is not in the loaded database the carrier of its block.
// Plain C++ on purpose: the generator compiles this file on its own.

#include <cstddef>
#include <string_view>

// Carrier ids: positions in the carrier table of the JPHN v3 format (CARRIERS).
enum CarrierId : int {
    CARRIER_MOBILE = 1,
    CARRIER_UNICOM = 2,
    CARRIER_TELECOM = 3,
    CARRIER_BROADNET = 4,
    CARRIER_VIRTUAL = 27,
    CARRIER_MOBILE_SATELLITE = 60,
};

struct Allocation {
    const char* leading;  // leading digits of the number
    int carrier;          // carrier id
    int base;             // base carrier behind a brand range; 0 for a base carrier's own range
};

// The allocation table, one line a range; no line has more than ALLOCATION_DIGITS digits.
extern const Allocation ALLOCATIONS[];
extern const std::size_t ALLOCATION_COUNT;
inline constexpr std::size_t ALLOCATION_DIGITS = 5;

// The line with the longest leading digits that `digits` (ASCII digits) begins with; nullptr when no
// line matches.
const Allocation* allocation_for(std::string_view digits);
