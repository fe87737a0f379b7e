#include "gameservers/minecraft/level_metadata.h"

#include "gameservers/minecraft/gzip_input.h"

#include <cstdint>
#include <string>

namespace tarnwick {

namespace {

enum TagType : int {
    kEnd = 0,
    kByte = 1,
    kShort = 2,
    kInt = 3,
    kLong = 4,
    kFloat = 5,
    kDouble = 6,
    kByteArray = 7,
    kString = 8,
    kList = 9,
    kCompound = 10,
    kIntArray = 11,
    kLongArray = 12,
};

// A path longer than this stops growing: names may be 64 KiB each and nest 512 deep, and nothing deeper than
// "Data.Version.Name" is wanted; the path only names the place of an error beyond that.
constexpr std::size_t kPathLimit = 1024;

// Walks the document once, keeping only the three values.
class LevelReader {
public:
    LevelReader(GzipInput& in, LevelMetadata& out) : in_(in), out_(out) {}

    Status readRoot() {
        auto type = readU8();
        if (!type) return type.error();
        if (*type != kCompound) return errorf("unexpected NBT root tag: {}", *type);
        auto name = readU16();
        if (!name) return name.error();
        if (auto skipped = skip(*name); !skipped) return skipped;
        // The root's own name is not part of the paths ("Data.LevelName").
        return readCompound(1, true);
    }

private:
    // The named tags of a compound up to its end tag. An error is given the path of the innermost named tag it
    // happened in, once.
    Status readCompound(int depth, bool taking) {
        while (true) {
            auto type = readU8();
            if (!type) return type.error();
            if (*type == kEnd) return {};
            auto length = readU16();
            if (!length) return length.error();
            std::string name(*length, '\0');
            if (auto status = in_.read(name.data(), name.size()); !status) return status;

            const std::size_t mark = path_.size();
            if (path_.size() <= kPathLimit) {
                if (!path_.empty()) path_ += '.';
                path_ += path_.size() + name.size() <= kPathLimit ? name : std::string("...");
            }
            Status status = readPayload(*type, depth, taking);
            if (!status && !located_) {
                located_ = true;
                status = wrapError("read NBT tag " + path_, status.error());
            }
            path_.resize(mark);
            if (!status) return status;
        }
    }

    Status readPayload(int type, int depth, bool taking) {
        switch (type) {
            case kByte: return skip(1);
            case kShort: return skip(2);
            case kFloat: return skip(4);
            case kLong:
            case kDouble: return skip(8);
            case kInt: {
                if (!(taking && path_ == "Data.DataVersion")) return skip(4);
                auto value = readI32();
                if (!value) return value.error();
                out_.dataVersion = *value;
                return {};
            }
            case kString: {
                auto length = readU16();
                if (!length) return length.error();
                std::string* target = nullptr;
                if (taking && path_ == "Data.LevelName") target = &out_.levelName;
                if (taking && path_ == "Data.Version.Name") target = &out_.versionName;
                if (!target) return skip(*length);
                std::string value(*length, '\0');
                if (auto status = in_.read(value.data(), value.size()); !status) return status;
                *target = std::move(value);
                return {};
            }
            case kByteArray: return skipArray(1);
            case kIntArray: return skipArray(4);
            case kLongArray: return skipArray(8);
            case kList: return readList(depth + 1);
            case kCompound:
                if (depth + 1 > kMaxNbtDepth) return nestedTooDeep();
                return readCompound(depth + 1, taking);
            default: return errorf("unsupported NBT tag type: {}", type);
        }
    }

    // Lists are read, but nothing inside one is taken.
    Status readList(int depth) {
        if (depth > kMaxNbtDepth) return nestedTooDeep();
        auto elementType = readU8();
        if (!elementType) return elementType.error();
        auto count = readI32();
        if (!count) return count.error();
        if (*count < 0) return errorf("negative NBT length: {}", *count);
        // A list of end tags carries no payload whatever its count says.
        if (*count == 0 || *elementType == kEnd) return {};
        switch (*elementType) {
            case kByte: return skip(std::int64_t{*count});
            case kShort: return skip(std::int64_t{*count} * 2);
            case kInt:
            case kFloat: return skip(std::int64_t{*count} * 4);
            case kLong:
            case kDouble: return skip(std::int64_t{*count} * 8);
            default: break;
        }
        if (*elementType > kLongArray) return errorf("unsupported NBT tag type: {}", *elementType);
        for (std::int32_t i = 0; i < *count; ++i) {
            // Every element of these types takes at least one byte, so a false count ends at the file's end.
            if (auto status = readPayload(*elementType, depth, false); !status) return status;
        }
        return {};
    }

    Status skipArray(std::int64_t elementSize) {
        auto count = readI32();
        if (!count) return count.error();
        if (*count < 0) return errorf("negative NBT length: {}", *count);
        // 64-bit: a count near 2^31 times 8 does not fit 32 bits.
        return skip(std::int64_t{*count} * elementSize);
    }

    Status skip(std::int64_t size) {
        if (size < 0) return errorf("negative skip length: {}", size);
        return in_.skip(static_cast<std::uint64_t>(size));
    }

    static Error nestedTooDeep() { return errorf("NBT nested deeper than {} levels", kMaxNbtDepth); }

    Result<std::uint8_t> readU8() {
        std::uint8_t value = 0;
        if (auto status = in_.read(&value, 1); !status) return status.error();
        return value;
    }
    Result<std::uint16_t> readU16() {
        unsigned char bytes[2];
        if (auto status = in_.read(bytes, 2); !status) return status.error();
        return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    Result<std::int32_t> readI32() {
        unsigned char bytes[4];
        if (auto status = in_.read(bytes, 4); !status) return status.error();
        const std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                    (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
        return static_cast<std::int32_t>(value);
    }

    GzipInput& in_;
    LevelMetadata& out_;
    std::string path_;
    bool located_ = false;
};

}  // namespace

Result<LevelMetadata> readLevelMetadata(const std::filesystem::path& path) {
    GzipInput in;
    if (auto opened = in.open(path); !opened) return opened.error();
    LevelMetadata metadata;
    LevelReader reader(in, metadata);
    if (auto read = reader.readRoot(); !read) return read.error();
    return metadata;
}

}  // namespace tarnwick
