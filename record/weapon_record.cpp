#include "weapon_record.h"

#include <bit>
#include <cstring>

void replace_underscores(WeaponRecord& record)
{
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                             : NAME_FIELD_SIZE;
    // Without a branch on each byte, the compiler can do this a vector at a time.
    for (std::size_t i = 0; i < length; ++i) {
        record.name[i] = record.name[i] == '_' ? ' ' : record.name[i];
    }
}
