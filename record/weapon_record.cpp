#include "weapon_record.h"

#include <cstring>

void replace_underscores(WeaponRecord& record)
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

void encode_weapon_record(const WeaponRecord& record, unsigned char* out)
{
    std::memcpy(out, record.name, NAME_FIELD_SIZE);
    unsigned char* value_bytes = out + NAME_FIELD_SIZE;
    for (std::int16_t value : record.values) {
        auto bits = static_cast<std::uint16_t>(value);
        value_bytes[0] = static_cast<unsigned char>(bits & 0xFFU);
        value_bytes[1] = static_cast<unsigned char>(bits >> 8U);
        value_bytes += VALUE_SIZE;
    }
}

void decode_weapon_record(const unsigned char* in, WeaponRecord& record)
{
    std::memcpy(record.name, in, NAME_FIELD_SIZE);
    const unsigned char* value_bytes = in + NAME_FIELD_SIZE;
    for (std::int16_t& value : record.values) {
        auto bits = static_cast<std::uint16_t>(value_bytes[0] | (value_bytes[1] << 8U));
        value = static_cast<std::int16_t>(bits);
        value_bytes += VALUE_SIZE;
    }
}
