#pragma once

// The built-in prefix database: the JPHN v3 file byte for byte, checked against its digest when the
// program was built (cmake/embed_database.cmake).
extern const char* const EMBEDDED_DATABASE;
extern const unsigned long EMBEDDED_DATABASE_LENGTH;
