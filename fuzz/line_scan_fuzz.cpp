// Fuzz target: the scan, by every path, against the reference scan.
//
// The input is a whole table. It is scanned in one block by every
// whole-line path that the CPU has, both storing underscores and turning
// them into spaces; in small pieces, which takes the exact path across
// every boundary; and by the explaining scan. Each keeps its record from
// line to line, and after every line each record must equal the
// reference's to the byte.
#include "line_scan.h"
#include "reference_scan.h"
#include "weapon_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Pieces {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
    std::size_t piece;
};

bool next_piece(ByteSource& source)
{
    auto* pieces = static_cast<Pieces*>(source.owner);
    if (pieces->offset == pieces->size) {
        return false;
    }
    std::size_t count = pieces->size - pieces->offset < pieces->piece ? pieces->size - pieces->offset : pieces->piece;
    source.next = pieces->data + pieces->offset;
    source.end = source.next + count;
    pieces->offset += count;
    return true;
}

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

void require_same(const WeaponRecord& record, const ReferenceRecord& reference)
{
    unsigned char bytes[RECORD_SIZE];
    encode_weapon_record(record, bytes);
    require(std::memcmp(bytes, reference.name, NAME_FIELD_SIZE) == 0);
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) {
        auto stored =
            static_cast<std::uint16_t>(bytes[NAME_FIELD_SIZE + 2 * i] | (bytes[NAME_FIELD_SIZE + 2 * i + 1] << 8));
        require(stored == reference.values[i]);
    }
}

// The whole-line paths, each scanned two ways: storing underscores as
// they are, and turning them into spaces as the converter does.
struct PathScan {
    ByteSource source;
    ScanPath path;
    WeaponRecord record;
    bool spaced;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PathScan scans[] = {
        {memory_byte_source(data, size), SCAN_PATH_SCALAR, {}, false},
        {memory_byte_source(data, size), SCAN_PATH_SCALAR, {}, true},
        {memory_byte_source(data, size), SCAN_PATH_AVX2, {}, false},
        {memory_byte_source(data, size), SCAN_PATH_AVX2, {}, true},
        {memory_byte_source(data, size), SCAN_PATH_SSE41, {}, false},
        {memory_byte_source(data, size), SCAN_PATH_SSE41, {}, true},
    };
    Pieces pieces{data, size, 0, size == 0 ? 1U : 1U + data[0] % 13U};
    ByteSource pieced{nullptr, nullptr, next_piece, &pieces, nullptr};
    ByteSource explained = memory_byte_source(data, size);

    WeaponRecord exact{};
    WeaponRecord explaining{};
    ReferenceRecord reference{};
    std::size_t line_start = 0;
    while (line_start < size) {
        const void* line_feed = std::memchr(data + line_start, '\n', size - line_start);
        std::size_t line_end = line_feed != nullptr
                                   ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(line_feed) - data) + 1
                                   : size;
        int expected = reference_scan(data + line_start, line_end - line_start, reference);
        reference_underscores(reference);

        for (PathScan& scan : scans) {
            if (!scan_path_available(scan.path)) {
                continue;
            }
            require(!byte_source_at_end(scan.source));
            int fields = scan.spaced ? convert_weapon_line(scan.source, scan.record, scan.path)
                                     : parse_weapon_line(scan.source, scan.record, scan.path);
            require(fields == expected);
            if (!scan.spaced) {
                replace_underscores(scan.record);
            }
            require_same(scan.record, reference);
            require(scan.source.next == data + line_end);
        }
        require(!byte_source_at_end(pieced) && !byte_source_at_end(explained));
        LineScanReport report{};
        require(parse_weapon_line(pieced, exact) == expected);
        require(explain_weapon_line(explained, explaining, report) == expected);
        require(report.fields_stored == expected);
        replace_underscores(exact);
        replace_underscores(explaining);
        require_same(exact, reference);
        require_same(explaining, reference);
        line_start = line_end;
    }
    for (PathScan& scan : scans) {
        require(!scan_path_available(scan.path) || byte_source_at_end(scan.source));
    }
    require(byte_source_at_end(pieced) && byte_source_at_end(explained));
    return 0;
}
