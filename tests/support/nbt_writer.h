/*
 * Assembles NBT bytes by hand through a chained writer, gzips them with zlib and writes them to
 * disk, so tests can build level.dat files with exactly the tags, order and defects they want.
 * Each NbtWriter call appends big-endian bytes and returns the writer, so a tag head and its
 * payload chain on one line. Nothing checks that a payload fits its tag type or that compounds are
 * closed, which lets a test write broken documents on purpose. levelDatDocument produces the plain
 * document, and writeLevelDat passes it through gzipped and writeBytes.
 */
#pragma once
// Builds NBT documents byte by byte and gzips them, so level.dat tests make their own small worlds and their own
// broken ones.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnwick::testing {

class NbtWriter {
public:
    NbtWriter& u8(int value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    // Big-endian: u16(2) appends 0x00 then 0x02, and only the low 16 bits of value are kept.
    NbtWriter& u16(int value) { return u8((value >> 8) & 0xFF).u8(value & 0xFF); }
    NbtWriter& i32(std::int32_t value) {
        // Casting to unsigned makes the shifts well defined for negative values, so i32(-1)
        // appends four 0xFF bytes.
        auto v = static_cast<std::uint32_t>(value);
        return u8(v >> 24).u8((v >> 16) & 0xFF).u8((v >> 8) & 0xFF).u8(v & 0xFF);
    }
    NbtWriter& raw(std::string_view data) {
        bytes_.append(data);
        return *this;
    }
    // A named tag's head: type, name length, name.
    NbtWriter& tag(int type, std::string_view name) { return u8(type).u16(static_cast<int>(name.size())).raw(name); }
    NbtWriter& compound(std::string_view name) { return tag(10, name); }
    NbtWriter& end() { return u8(0); }
    NbtWriter& string(std::string_view name, std::string_view value) {
        return tag(8, name).u16(static_cast<int>(value.size())).raw(value);
    }
    NbtWriter& integer(std::string_view name, std::int32_t value) { return tag(3, name).i32(value); }
    // A list head: element type and count; the elements follow.
    NbtWriter& list(std::string_view name, int elementType, std::int32_t count) {
        return tag(9, name).u8(elementType).i32(count);
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

inline std::string gzipped(std::string_view data) {
    z_stream stream{};
    // 16 + MAX_WBITS asks zlib for a gzip wrapper rather than a bare zlib stream.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound sizes the buffer for the whole input, so a single Z_FINISH call can finish the
    // stream, and the string is cut to total_out afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    // Parent directories are made first so a test can point at a fresh world folder, and an
    // existing file is truncated.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The level.dat of a small world as the game writes it, with tags of most types around the wanted three.
inline std::string levelDatDocument(std::string_view levelName, std::string_view versionName, std::int32_t dataVersion) {
    NbtWriter nbt;
    // The root compound has an empty name, and the two end() calls at the bottom close Data and
    // then this root.
    nbt.compound("");
    nbt.compound("Data");
    nbt.tag(1, "hardcore").u8(0);
    nbt.tag(2, "Difficulty").u16(2);
    nbt.tag(4, "RandomSeed").i32(1).i32(2);
    nbt.tag(5, "BorderSize").i32(0);
    nbt.tag(6, "SpawnAngle").i32(0).i32(0);
    nbt.tag(7, "Blob").i32(3).raw("abc");
    nbt.tag(11, "Ints").i32(2).i32(1).i32(2);
    nbt.tag(12, "Longs").i32(1).i32(0).i32(7);
    // The list holds two string elements, each a u16 length followed by its bytes, with no tag
    // head per element.
    nbt.list("ServerBrands", 8, 2).u16(7).raw("vanilla").u16(5).raw("paper");
    // A list of element type 0 with count 0 carries no payload at all.
    nbt.list("Empty", 0, 0);
    nbt.compound("GameRules").string("doDaylightCycle", "true").end();
    nbt.integer("DataVersion", dataVersion);
    nbt.string("LevelName", levelName);
    // Version is a nested compound closed by its own end() before the two outer closes.
    nbt.compound("Version").integer("Id", dataVersion).string("Name", versionName).tag(1, "Snapshot").u8(0).end();
    nbt.end();
    nbt.end();
    return nbt.bytes();
}

inline void writeLevelDat(const std::filesystem::path& file, std::string_view levelName, std::string_view versionName,
                          std::int32_t dataVersion) {
    writeBytes(file, gzipped(levelDatDocument(levelName, versionName, dataVersion)));
}

}  // namespace tarnwick::testing
