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

// Address of the published prefix database file, and of its project's source page.
inline constexpr char DB_URL[] = TRELLION_DB_URL;
inline constexpr char DB_SOURCE[] = TRELLION_DB_SOURCE;
// Name of the project that publishes the prefix database files, as used in messages.
inline constexpr char DB_PROJECT[] = TRELLION_DB_PROJECT;

// Root page of the publisher's tools site, ending in "/"; publisher attribution of the window title.
inline constexpr char TOOLS_URL[] = TRELLION_TOOLS_URL;
inline constexpr char PUBLISHER_NAME[] = TRELLION_PUBLISHER_NAME;
inline constexpr char PUBLISHER_URL[] = TRELLION_PUBLISHER_URL;

// Identity of the built-in prefix database (read from resources/phone-v3.info at build time).
inline constexpr char DB_DATE[] = TRELLION_DB_DATE;
inline constexpr char DB_SHA256[] = TRELLION_DB_SHA256;
inline constexpr int DB_ENTRY_COUNT = TRELLION_DB_ENTRIES;
inline constexpr int DB_CITY_COUNT = TRELLION_DB_CITIES;
inline constexpr int DB_PROVINCE_COUNT = TRELLION_DB_PROVINCES;
inline constexpr char DB_ORIGIN[] = TRELLION_DB_ORIGIN;
