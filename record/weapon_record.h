// The weapon record and its stored form in "weapon.dat".
//
// A record is 73 bytes with no gap and no header before the first one:
//
//   bytes  0..50  name, its text then one zero byte; what follows the zero
//                 byte is whatever earlier records left in the field
//   bytes 51..72  eleven signed 16-bit values, two's complement,
//                 little-endian, in the order the line gives them
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Fixed by the format that programs reading "weapon.dat" expect.
inline constexpr std::size_t NAME_FIELD_SIZE = 51;
// The name field keeps room for its terminating zero.
inline constexpr std::size_t NAME_MAX_LENGTH = NAME_FIELD_SIZE - 1;
inline constexpr std::size_t VALUE_COUNT = 11;
inline constexpr std::size_t VALUE_SIZE = 2;
inline constexpr std::size_t RECORD_SIZE = NAME_FIELD_SIZE + VALUE_COUNT * VALUE_SIZE;
static_assert(NAME_FIELD_SIZE == 51 && VALUE_COUNT == 11 && RECORD_SIZE == 73, "the format of weapon.dat");

// One weapon, held in memory; its stored form is encode_weapon_record's
// (the struct itself has padding). Value-initialise it
// (`WeaponRecord record{};`) to start with every field zero; a scan
// updates only what its line supplies.
struct WeaponRecord {
    unsigned char name[NAME_FIELD_SIZE];
    std::int16_t values[VALUE_COUNT];
};

// Replaces every underscore in the name, up to its terminating zero, by a
// space. Never looks past the name field, even if it holds no zero byte.
void replace_underscores(WeaponRecord& record);

// Writes the record's RECORD_SIZE bytes, laid out as above, to `out`.
// Inline: the converter encodes every line's record.
inline void encode_weapon_record(const WeaponRecord& record, unsigned char* out)
{
    std::memcpy(out, record.name, NAME_FIELD_SIZE);
    unsigned char* value_bytes = out + NAME_FIELD_SIZE;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(value_bytes, record.values, VALUE_COUNT * VALUE_SIZE);
        return;
    }
    for (std::int16_t value : record.values) {
        auto bits = static_cast<std::uint16_t>(value);
        value_bytes[0] = static_cast<unsigned char>(bits & 0xFFU);
        value_bytes[1] = static_cast<unsigned char>(bits >> 8U);
        value_bytes += VALUE_SIZE;
    }
}

// Reads a record back from RECORD_SIZE bytes laid out as above.
inline void decode_weapon_record(const unsigned char* in, WeaponRecord& record)
{
    std::memcpy(record.name, in, NAME_FIELD_SIZE);
    const unsigned char* value_bytes = in + NAME_FIELD_SIZE;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(record.values, value_bytes, VALUE_COUNT * VALUE_SIZE);
        return;
    }
    for (std::int16_t& value : record.values) {
        auto bits = static_cast<std::uint16_t>(value_bytes[0] | (value_bytes[1] << 8U));
        value = static_cast<std::int16_t>(bits);
        value_bytes += VALUE_SIZE;
    }
}
