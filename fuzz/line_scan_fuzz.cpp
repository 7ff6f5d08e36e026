// Fuzz target: the scan, by every path, against the reference scan.
//
// The input is a whole table. It is scanned in one block by every
// whole-line path that the CPU has, both storing underscores and turning
// them into spaces; by each of those paths again in pieces of a few
// hundred bytes to a few kilobytes, as a file is read, so that lines whole
// in their piece take the fast path and the line across a piece's end the
// exact one, in turn; in small pieces, which takes the exact path across
// every boundary; and by the explaining scan, in one block and in small
// pieces, which must tell the same of every line. Each piece lies in a heap
// buffer of its own size, so that a read past it shows. Each scan keeps
// its record from line to line, and after every line each record must
// equal the reference's to the byte. Last, the converter's loop runs by
// every path, the block forms on whole blocks of lines, into blocks of
// records of varying room, from one block and from pieces, and must write
// the reference's records to the byte.
#include "line_scan.h"
#include "reference_scan.h"
#include "weapon_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// How a table is handed out in pieces: small ones, from 1 to 13 bytes,
// or ones of the sizes a file's reads give, from REALISTIC_PIECE_MIN
// bytes to a few kilobytes, varying from piece to piece.
constexpr std::size_t SMALL_PIECE_MAX = 13;
constexpr std::size_t REALISTIC_PIECE_MIN = 100;
constexpr std::size_t REALISTIC_PIECE_SPREAD = 4000;

struct Pieces {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
    bool realistic;
    std::uint32_t state; // the input's own bytes pick the sizes
    std::unique_ptr<unsigned char[]> piece;
};

std::size_t next_piece_size(Pieces& pieces)
{
    // xorshift32: any sequence will do, as long as the input decides it.
    pieces.state ^= pieces.state << 13U;
    pieces.state ^= pieces.state >> 17U;
    pieces.state ^= pieces.state << 5U;
    return pieces.realistic ? REALISTIC_PIECE_MIN + pieces.state % REALISTIC_PIECE_SPREAD
                            : 1 + pieces.state % SMALL_PIECE_MAX;
}

bool next_piece(ByteSource& source)
{
    auto* pieces = static_cast<Pieces*>(source.owner);
    if (pieces->offset == pieces->size) {
        return false;
    }
    std::size_t count = std::min(pieces->size - pieces->offset, next_piece_size(*pieces));
    pieces->piece = std::make_unique<unsigned char[]>(count);
    std::memcpy(pieces->piece.get(), pieces->data + pieces->offset, count);
    source.next = pieces->piece.get();
    source.end = source.next + count;
    pieces->offset += count;
    return true;
}

// A seed for the piece sizes from the input's first bytes (FNV-1a) and a
// number that tells the scans apart; never zero, where xorshift stays.
std::uint32_t seed_of(const std::uint8_t* data, std::size_t size, std::uint32_t scan)
{
    std::uint32_t seed = 2166136261U ^ scan;
    for (std::size_t i = 0; i < size && i < 8; ++i) {
        seed = (seed ^ data[i]) * 16777619U;
    }
    return seed != 0 ? seed : 1;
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

bool same_excerpt(const ScanExcerpt& one, const ScanExcerpt& other)
{
    return one.length == other.length && one.cut == other.cut && std::memcmp(one.bytes, other.bytes, one.length) == 0;
}

bool same_report(const LineScanReport& one, const LineScanReport& other)
{
    return one.fields_stored == other.fields_stored && one.stop == other.stop && one.stop_value == other.stop_value &&
           same_excerpt(one.excerpt, other.excerpt) && one.name_length == other.name_length &&
           one.byte_cut_off == other.byte_cut_off && one.out_of_range == other.out_of_range &&
           one.twelfth_number == other.twelfth_number && one.glued_value == other.glued_value &&
           same_excerpt(one.glued_word, other.glued_word) && one.carriage_return_after == other.carriage_return_after;
}

// The whole-line paths, each scanned two ways: storing underscores as
// they are, and turning them into spaces as the converter does; from one
// block, or from pieces.
struct PathScan {
    Pieces pieces;
    ByteSource source;
    ScanPath path;
    WeaponRecord record;
    bool spaced;
};

// Up to this many records a block in the converter's loop, fewer as the
// input decides, so that a block ends inside a stretch of indexed line
// feeds, and at its end.
constexpr std::size_t MOST_RECORDS_A_BLOCK = 300;

// The converter's loop on `source` by `path`: the lines whole in the
// block by the block form, into blocks of varying room, the others a line
// at a time; each record appended to `records`.
void convert_by_blocks(ByteSource& source, ScanPath path, std::uint32_t seed, std::vector<unsigned char>& records)
{
    std::unique_ptr<unsigned char[]> block = std::make_unique<unsigned char[]>(MOST_RECORDS_A_BLOCK * RECORD_SIZE);
    WeaponRecord record{};
    while (!byte_source_at_end(source)) {
        if (source.next < source.whole_lines_end) {
            seed ^= seed << 13U;
            seed ^= seed >> 17U;
            seed ^= seed << 5U;
            std::size_t room = 1 + seed % MOST_RECORDS_A_BLOCK;
            std::size_t written = convert_whole_lines(source, record, block.get(), room, path);
            require(written > 0 && written <= room);
            records.insert(records.end(), block.get(), block.get() + written * RECORD_SIZE);
            continue;
        }
        convert_weapon_line(source, record, path);
        unsigned char stored[RECORD_SIZE];
        encode_weapon_record(record, stored);
        records.insert(records.end(), stored, stored + RECORD_SIZE);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ScanPath paths[] = {SCAN_PATH_SCALAR, SCAN_PATH_AVX2, SCAN_PATH_SSE41, SCAN_PATH_AVX512};
    constexpr std::size_t SCANS_PER_PATH = 4;
    PathScan scans[std::size(paths) * SCANS_PER_PATH];
    std::size_t count = 0;
    for (ScanPath path : paths) {
        for (bool pieced : {false, true}) {
            for (bool spaced : {false, true}) {
                PathScan& scan = scans[count++];
                scan.path = path;
                scan.spaced = spaced;
                scan.record = WeaponRecord{};
                if (pieced) {
                    scan.pieces =
                        Pieces{data, size, 0, true, seed_of(data, size, static_cast<std::uint32_t>(count)), nullptr};
                    scan.source = ByteSource{nullptr, nullptr, next_piece, &scan.pieces, nullptr};
                } else {
                    scan.source = memory_byte_source(data, size);
                }
            }
        }
    }
    Pieces pieces{data, size, 0, false, seed_of(data, size, 0), nullptr};
    ByteSource pieced{nullptr, nullptr, next_piece, &pieces, nullptr};
    ByteSource explained = memory_byte_source(data, size);
    Pieces explained_pieces{data, size, 0, false, seed_of(data, size, 1), nullptr};
    ByteSource explained_pieced{nullptr, nullptr, next_piece, &explained_pieces, nullptr};

    std::vector<unsigned char> expected_records;
    WeaponRecord exact{};
    WeaponRecord explaining{};
    WeaponRecord explaining_pieced{};
    ReferenceRecord reference{};
    std::size_t line_start = 0;
    while (line_start < size) {
        const void* line_feed = std::memchr(data + line_start, '\n', size - line_start);
        std::size_t line_end = line_feed != nullptr
                                   ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(line_feed) - data) + 1
                                   : size;
        int expected = reference_scan(data + line_start, line_end - line_start, reference);
        reference_underscores(reference);
        expected_records.insert(expected_records.end(), reference.name, reference.name + NAME_FIELD_SIZE);
        for (std::uint16_t value : reference.values) {
            expected_records.push_back(static_cast<unsigned char>(value & 0xFFU));
            expected_records.push_back(static_cast<unsigned char>(value >> 8U));
        }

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
            auto left_in_piece = static_cast<std::size_t>(scan.source.end - scan.source.next);
            std::size_t read = scan.source.refill == nullptr ? static_cast<std::size_t>(scan.source.next - data)
                                                             : scan.pieces.offset - left_in_piece;
            require(read == line_end);
        }
        require(!byte_source_at_end(pieced) && !byte_source_at_end(explained) && !byte_source_at_end(explained_pieced));
        LineScanReport report{};
        LineScanReport pieced_report{};
        require(parse_weapon_line(pieced, exact) == expected);
        require(explain_weapon_line(explained, explaining, report) == expected);
        require(explain_weapon_line(explained_pieced, explaining_pieced, pieced_report) == expected);
        require(report.fields_stored == expected);
        require(same_report(report, pieced_report));
        replace_underscores(exact);
        replace_underscores(explaining);
        replace_underscores(explaining_pieced);
        require_same(exact, reference);
        require_same(explaining, reference);
        require_same(explaining_pieced, reference);
        line_start = line_end;
    }
    for (PathScan& scan : scans) {
        require(!scan_path_available(scan.path) || byte_source_at_end(scan.source));
    }
    require(byte_source_at_end(pieced) && byte_source_at_end(explained) && byte_source_at_end(explained_pieced));

    // The converter's loop, each path's block form, from one block and from pieces.
    for (ScanPath path : paths) {
        if (!scan_path_available(path)) {
            continue;
        }
        for (bool in_pieces : {false, true}) {
            std::uint32_t seed = seed_of(data, size, 2 + static_cast<std::uint32_t>(path) * 2 + (in_pieces ? 1 : 0));
            Pieces block_pieces{data, size, 0, true, seed, nullptr};
            ByteSource source = in_pieces ? ByteSource{nullptr, nullptr, next_piece, &block_pieces, nullptr}
                                          : memory_byte_source(data, size);
            std::vector<unsigned char> records;
            convert_by_blocks(source, path, seed, records);
            require(records == expected_records);
        }
    }
    return 0;
}
