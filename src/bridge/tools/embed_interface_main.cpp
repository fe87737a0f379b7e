// Build step: turns every file below a folder (the built interface, or the page saying it was not built) into a
// C++ source with the table of embedded files. Usage: tarnwick_embed_interface ROOT OUTPUT.cpp
// The output is only rewritten when it changes, so an unchanged interface compiles nothing.

#include "bridge/content_types.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads a whole file in binary mode and returns false only if the file cannot be opened or reading
// fails. Success is judged on the input stream, so an empty file reads as "".
bool readFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return static_cast<bool>(in) || in.eof();
}

// A string literal of the bytes, split into lines. Everything but plain printable characters is a three-digit
// octal escape, which never runs into the character after it.
void writeLiteral(std::ostream& out, const std::string& bytes) {
    // A line is closed once it reaches 100 source characters. An escape adds 4, so a line can run
    // to 103; for example, 98 plus 4 gives 102, then the line breaks.
    constexpr std::size_t kLine = 100;
    out << "    \"";
    std::size_t width = 0;
    for (unsigned char c : bytes) {
        // The question mark is escaped too, so that no two question marks can form a trigraph in
        // the generated source.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            width += 1;
        } else {
            // Five bytes hold a backslash, three octal digits and the terminating NUL; byte 0x0A
            // becomes "\012".
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out << escape;
            width += 4;
        }
        if (width >= kLine) {
            out << "\"\n    \"";
            width = 0;
        }
    }
    out << "\"";
}

// Escapes only quotes and backslashes, for the relative paths placed in plain string literals;
// other bytes are copied as they are.
std::string cppText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Exit code 2 means wrong usage, and exit code 1 means a read, write or rename failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tarnwick_embed_interface ROOT OUTPUT.cpp\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];

    std::vector<std::string> paths;
    std::error_code ec;
    // The error_code form stops the walk at the first failure instead of throwing; the check after
    // the loop reports it.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // is_regular_file follows links, so the is_symlink test is what leaves linked files out.
        if (it->is_regular_file() && !it->is_symlink()) {
            // generic_string writes '/' on every platform, so the embedded paths match on all
            // systems.
            paths.push_back(fs::relative(it->path(), root).generic_string());
        }
    }
    if (ec) {
        std::cerr << "tarnwick_embed_interface: read " << root << ": " << ec.message() << "\n";
        return 1;
    }
    // Sorting makes the generated text depend only on the files, so an unchanged folder yields
    // identical output.
    std::sort(paths.begin(), paths.end());
    // The folder must hold index.html at its root, or nothing is generated.
    if (std::find(paths.begin(), paths.end(), "index.html") == paths.end()) {
        std::cerr << "tarnwick_embed_interface: no index.html in " << root << "\n";
        return 1;
    }

    std::ostringstream source;
    source << "// Generated at build time from the built interface; change the interface, not this file.\n\n"
              "#include \"bridge/embedded_files.h\"\n\n"
              "namespace tarnwick::bridge {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string bytes;
        if (!readFile(root / paths[i], bytes)) {
            std::cerr << "tarnwick_embed_interface: read " << (root / paths[i]) << "\n";
            return 1;
        }
        // Each file gets a numbered array and a separate size, so bytes after an embedded NUL
        // still count in the string_view.
        source << "// " << paths[i] << "\nconstexpr char kFile" << i << "[] =\n";
        writeLiteral(source, bytes);
        source << ";\nconstexpr std::size_t kSize" << i << " = " << bytes.size() << ";\n\n";
    }
    source << "constexpr EmbeddedFile kFiles[] = {\n";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        source << "    {\"" << cppText(paths[i]) << "\", \"" << tarnwick::bridge::contentTypeForPath(paths[i])
               << "\", std::string_view(kFile" << i << ", kSize" << i << ")},\n";
    }
    source << "};\n\n}  // namespace\n\n"
              "std::span<const EmbeddedFile> embeddedInterfaceFiles() { return kFiles; }\n\n"
              "}  // namespace tarnwick::bridge\n";

    std::string text = source.str();
    std::string existing;
    // When the text is unchanged, the output is left untouched, along with its timestamp.
    if (fs::exists(output) && readFile(output, existing) && existing == text) return 0;
    fs::create_directories(output.parent_path());
    // The text is written to a ".tmp" file and then renamed over the output, so a failed write
    // never leaves a half-written source in place.
    fs::path temp = output;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::cerr << "tarnwick_embed_interface: write " << temp << "\n";
            return 1;
        }
    }
    // Rename replaces the existing output. A failure is reported and leaves the ".tmp" file
    // behind.
    fs::rename(temp, output, ec);
    if (ec) {
        std::cerr << "tarnwick_embed_interface: rename " << output << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
