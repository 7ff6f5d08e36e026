/*
 * Scans one weapon-table line in a single forward pass: the text's end is found first, then the
 * name and the values are taken in order. The first field that can't be read ends the scan, and
 * its count is the return value. Fields past that point keep what the record held before, so a
 * caller may look only at the fields counted.
 */
#include "reference_scan.h"

namespace {

bool white(unsigned char byte)
{
    return byte == 0x09 || byte == 0x0A || byte == 0x0B || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

bool digit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

} // namespace

int reference_scan(const unsigned char* line, std::size_t length, ReferenceRecord& record)
{
    // The text ends at the line feed or at the first zero byte.
    std::size_t text = 0;
    while (text < length && line[text] != 0x0A && line[text] != 0x00) {
        ++text;
    }
    std::size_t at = 0;
    while (at < text && white(line[at])) {
        ++at;
    }
    if (at == text) {
        return -1;
    }
    std::size_t kept = 0;
    while (at < text && !white(line[at])) {
        // Name bytes past the fiftieth are stepped over, not stored, so the terminator fits at
        // index 50 at most and the values still start after the whole name.
        if (kept < 50) {
            record.name[kept] = line[at];
            ++kept;
        }
        ++at;
    }
    record.name[kept] = 0;

    int fields = 1;
    for (std::uint16_t& stored : record.values) {
        while (at < text && white(line[at])) {
            ++at;
        }
        bool negative = false;
        std::size_t first_digit = at;
        if (at < text && (line[at] == '+' || line[at] == '-')) {
            negative = line[at] == '-';
            first_digit = at + 1;
        }
        // A sign must have a digit right after it: "+-5" or a lone "-" ends the scan.
        if (first_digit >= text || !digit(line[first_digit])) {
            return fields;
        }
        at = first_digit;
        unsigned low_bits = 0; // the value modulo 65536
        while (at < text && digit(line[at])) {
            // Reducing at each digit keeps any number of digits from overflowing: 70000 leaves
            // 4464.
            low_bits = (low_bits * 10 + (line[at] - '0')) % 65536;
            ++at;
        }
        if (negative) {
            // Negation wraps within 16 bits: -1 becomes 65535, and the outer modulo keeps -0 at 0.
            low_bits = (65536 - low_bits) % 65536;
        }
        stored = static_cast<std::uint16_t>(low_bits);
        ++fields;
    }
    return fields;
}

void reference_underscores(ReferenceRecord& record)
{
    for (unsigned char& byte : record.name) {
        if (byte == 0) {
            return;
        }
        if (byte == '_') {
            byte = ' ';
        }
    }
}
