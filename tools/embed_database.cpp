// Writes a C++ source that defines EMBEDDED_DATABASE: the given file (the built-in prefix database,
// already checked against its digest by cmake/embed_database.cmake) byte for byte, as one string
// constant, so that the program uses it in place.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.dat OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Generated at build time from resources/phone-v3.dat.xz. Do not edit.\n"
        << "#include \"lookup/embedded_database.h\"\n\n"
        << "namespace {\n"
        << "alignas(16) const char DATA[] =\n";
    // Printable characters as they are, every other byte as a three-digit octal escape (so that a
    // digit after it is never read as part of it); "?" too, against trigraphs.
    std::string line = "    \"";
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\' && c != '?') {
            line += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", b);
            line += escape;
        }
        if (line.size() >= 120) {
            out << line << "\"\n";
            line = "    \"";
        }
    }
    out << line << "\";\n"
        << "}  // namespace\n\n"
        << "const char* const EMBEDDED_DATABASE = DATA;\n"
        << "const unsigned long EMBEDDED_DATABASE_LENGTH = " << data.size() << "UL;\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
