// Writes a C++ source that defines EMBEDDED_DATABASE: the given file (the xz stream of the built-in
// prefix database) as standard Base64 text without line breaks.
#include "base64.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.xz OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::string b64 = base64(data);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Generated at build time from resources/phone-v3.dat.xz. Do not edit.\n"
        << "#include \"lookup/embedded_database.h\"\n\n"
        << "const char* const EMBEDDED_DATABASE =\n";
    const size_t line = 4000;
    for (size_t i = 0; i < b64.size(); i += line)
        out << "    \"" << b64.substr(i, line) << "\"\n";
    out << "    \"\";\n"
        << "const unsigned long EMBEDDED_DATABASE_LENGTH = " << b64.size() << "UL;\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
