#pragma once

// The built-in prefix database: the JPHN v3 file compressed as one xz stream, as Base64 text.
extern const char* const EMBEDDED_DATABASE;
extern const unsigned long EMBEDDED_DATABASE_LENGTH;
