/*
 * Maps the leading digits of a mobile number to a carrier id and, for a brand range, to the base
 * carrier behind it. The lookup scans the whole constant table on each call and keeps the longest
 * line that fits, so a short line and a longer exception to it can stand in either order. The
 * table is never written, so concurrent lookups need no lock.
 */
#include "lookup/allocation.h"

// Public allocation facts by leading digits, one line a range; the longest matching line wins.
const Allocation ALLOCATIONS[] = {
    {"130", CARRIER_UNICOM, 0},
    {"131", CARRIER_UNICOM, 0},
    {"132", CARRIER_UNICOM, 0},
    {"133", CARRIER_TELECOM, 0},
    {"134", CARRIER_MOBILE, 0},
    {"1349", CARRIER_MOBILE_SATELLITE, CARRIER_MOBILE},
    {"135", CARRIER_MOBILE, 0},
    {"136", CARRIER_MOBILE, 0},
    {"137", CARRIER_MOBILE, 0},
    {"138", CARRIER_MOBILE, 0},
    {"139", CARRIER_MOBILE, 0},
    {"140", CARRIER_UNICOM, 0},
    {"141", CARRIER_TELECOM, 0},
    {"144", CARRIER_MOBILE, 0},
    {"145", CARRIER_UNICOM, 0},
    {"146", CARRIER_UNICOM, 0},
    {"147", CARRIER_MOBILE, 0},
    {"148", CARRIER_MOBILE, 0},
    {"149", CARRIER_TELECOM, 0},
    {"150", CARRIER_MOBILE, 0},
    {"151", CARRIER_MOBILE, 0},
    {"152", CARRIER_MOBILE, 0},
    {"153", CARRIER_TELECOM, 0},
    {"155", CARRIER_UNICOM, 0},
    {"156", CARRIER_UNICOM, 0},
    {"157", CARRIER_MOBILE, 0},
    {"158", CARRIER_MOBILE, 0},
    {"159", CARRIER_MOBILE, 0},
    {"161", CARRIER_BROADNET, 0},  // named by libphonenumber 9.0.35's carrier file
    {"162", CARRIER_VIRTUAL, CARRIER_TELECOM},
    {"165", CARRIER_VIRTUAL, CARRIER_MOBILE},
    {"166", CARRIER_UNICOM, 0},
    {"167", CARRIER_VIRTUAL, CARRIER_UNICOM},
    {"1700", CARRIER_VIRTUAL, CARRIER_TELECOM},
    {"1701", CARRIER_VIRTUAL, CARRIER_TELECOM},
    {"1702", CARRIER_VIRTUAL, CARRIER_TELECOM},
    {"1703", CARRIER_VIRTUAL, CARRIER_MOBILE},
    {"1705", CARRIER_VIRTUAL, CARRIER_MOBILE},
    {"1706", CARRIER_VIRTUAL, CARRIER_MOBILE},
    {"1704", CARRIER_VIRTUAL, CARRIER_UNICOM},
    {"1707", CARRIER_VIRTUAL, CARRIER_UNICOM},
    {"1708", CARRIER_VIRTUAL, CARRIER_UNICOM},
    {"1709", CARRIER_VIRTUAL, CARRIER_UNICOM},
    {"171", CARRIER_VIRTUAL, CARRIER_UNICOM},
    {"172", CARRIER_MOBILE, 0},
    {"173", CARRIER_TELECOM, 0},
    {"17400", CARRIER_TELECOM, 0},
    {"17401", CARRIER_TELECOM, 0},
    {"17402", CARRIER_TELECOM, 0},
    {"17403", CARRIER_TELECOM, 0},
    {"17404", CARRIER_TELECOM, 0},
    {"17405", CARRIER_TELECOM, 0},
    {"175", CARRIER_UNICOM, 0},
    {"176", CARRIER_UNICOM, 0},
    {"177", CARRIER_TELECOM, 0},
    {"178", CARRIER_MOBILE, 0},
    {"180", CARRIER_TELECOM, 0},
    {"181", CARRIER_TELECOM, 0},
    {"182", CARRIER_MOBILE, 0},
    {"183", CARRIER_MOBILE, 0},
    {"184", CARRIER_MOBILE, 0},
    {"185", CARRIER_UNICOM, 0},
    {"186", CARRIER_UNICOM, 0},
    {"187", CARRIER_MOBILE, 0},
    {"188", CARRIER_MOBILE, 0},
    {"189", CARRIER_TELECOM, 0},
    {"190", CARRIER_TELECOM, 0},
    {"191", CARRIER_TELECOM, 0},
    {"192", CARRIER_BROADNET, 0},
    {"193", CARRIER_TELECOM, 0},
    {"195", CARRIER_MOBILE, 0},
    {"196", CARRIER_UNICOM, 0},
    {"197", CARRIER_MOBILE, 0},
    {"198", CARRIER_MOBILE, 0},
    {"199", CARRIER_TELECOM, 0},
};
// Computed here because the array's bound is known only beside its initializer; the header
// declares the array without one, so sizeof would not compile there.
const std::size_t ALLOCATION_COUNT = sizeof(ALLOCATIONS) / sizeof(ALLOCATIONS[0]);

// For "13491234567" the line "134" is taken first, then "1349" replaces it, giving the satellite
// carrier with base CARRIER_MOBILE. "17406" gets nullptr: the table has "17400" to "17405" but no
// plain "174" to fall back on.
const Allocation* allocation_for(std::string_view digits) {
    const Allocation* best = nullptr;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < ALLOCATION_COUNT; ++i) {
        const std::string_view leading(ALLOCATIONS[i].leading);
        // The strict comparison skips lines that cannot improve the match, and of two equal lines
        // the earlier would win. Input shorter than a line is harmless: substr clamps the length,
        // so "134" compared with "1349" is merely unequal.
        if (leading.size() > best_length && digits.substr(0, leading.size()) == leading) {
            best = &ALLOCATIONS[i];
            best_length = leading.size();
        }
    }
    // Points into the static table, so it stays valid while the program runs and must not be
    // freed.
    return best;
}
