#pragma once

#include "build_config.h"

// Build-time constants of the program.
inline constexpr char APP_NAME[] = TRELLION_APP_NAME;
// The release number, set once as the project's version in CMakeLists.txt.
inline constexpr char APP_VERSION[] = TRELLION_VERSION;

// Names under which the program identifies itself to the toolkit; they form the application data
// folder (home of the database cache), shared by the window and the batch command.
inline constexpr char ORGANIZATION_NAME[] = "ZemraSoftware";
inline constexpr char APPLICATION_NAME[] = "ZemraPhoneLookup";

// Name of the project that publishes the prefix database files, as used in messages; empty by
// default. The web addresses are in app/build_addresses.h.
inline constexpr char DB_PROJECT[] = TRELLION_DB_PROJECT;

// Identity of the built-in prefix database (read from resources/phone-v3.info at build time).
inline constexpr char DB_DATE[] = TRELLION_DB_DATE;
inline constexpr char DB_SHA256[] = TRELLION_DB_SHA256;
inline constexpr int DB_ENTRY_COUNT = TRELLION_DB_ENTRIES;
inline constexpr int DB_CITY_COUNT = TRELLION_DB_CITIES;
inline constexpr int DB_PROVINCE_COUNT = TRELLION_DB_PROVINCES;
// The release whose published files the built-in data was generated from, such as
// "libphonenumber 9.0.35"; its publication date is DB_DATE.
inline constexpr char DB_RELEASE[] = TRELLION_DB_RELEASE;
inline constexpr char DB_ORIGIN[] = TRELLION_DB_ORIGIN;
