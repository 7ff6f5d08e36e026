#include "record_fields.h"

#include "escaped_text.h"

#include <cstring>

std::size_t name_length(const WeaponRecord& record)
{
    const void* zero = std::memchr(record.name, 0, NAME_FIELD_SIZE);
    return zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record.name)
                           : NAME_FIELD_SIZE;
}

bool same_name(const WeaponRecord& a, const WeaponRecord& b)
{
    // The same length and bytes, or B's zero comes where A's does: one
    // comparison that takes A's zero in.
    std::size_t length = name_length(a);
    return std::memcmp(a.name, b.name, length < NAME_FIELD_SIZE ? length + 1 : NAME_FIELD_SIZE) == 0;
}

namespace {

// The record's bytes from `at` as one word.
std::uint64_t word_at(const unsigned char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// True when both records hold the same bytes, those behind the name's
// zero too, as records of the same line in two tables mostly do: words
// compared, the last of each field over the one before, with no call.
bool same_bytes(const WeaponRecord& a, const WeaponRecord& b)
{
    constexpr std::size_t WORD = sizeof(std::uint64_t);
    static_assert(NAME_FIELD_SIZE >= WORD && sizeof a.values >= WORD, "each field holds a word");
    const auto* a_values = reinterpret_cast<const unsigned char*>(a.values);
    const auto* b_values = reinterpret_cast<const unsigned char*>(b.values);
    std::uint64_t differ = (word_at(a.name + NAME_FIELD_SIZE - WORD) ^ word_at(b.name + NAME_FIELD_SIZE - WORD)) |
                           (word_at(a_values + sizeof a.values - WORD) ^ word_at(b_values + sizeof b.values - WORD));
    for (std::size_t at = 0; at + WORD <= NAME_FIELD_SIZE; at += WORD) {
        differ |= word_at(a.name + at) ^ word_at(b.name + at);
    }
    for (std::size_t at = 0; at + WORD <= sizeof a.values; at += WORD) {
        differ |= word_at(a_values + at) ^ word_at(b_values + at);
    }
    return differ == 0;
}

} // namespace

bool same_fields(const WeaponRecord& a, const WeaponRecord& b)
{
    return same_bytes(a, b) || (std::memcmp(a.values, b.values, sizeof a.values) == 0 && same_name(a, b));
}

std::uint64_t fields_hash(const WeaponRecord& record)
{
    // The fields' bytes, the name's zero-padded, mixed eight at a time.
    constexpr std::size_t WORDS = (NAME_FIELD_SIZE + sizeof record.values + 7) / 8;
    constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
    constexpr unsigned MIX_SHIFT = 29;
    std::uint64_t words[WORDS] = {};
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    std::memcpy(bytes, record.name, name_length(record));
    std::memcpy(bytes + NAME_FIELD_SIZE, record.values, sizeof record.values);
    std::uint64_t hash = 0;
    for (std::uint64_t word : words) {
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> MIX_SHIFT;
    }
    return hash;
}

void append_game_name(std::string& out, const WeaponRecord& record)
{
    std::size_t length = name_length(record);
    for (std::size_t at = 0; at < length;) {
        ShownCharacter character = shown_character(record.name + at, length - at);
        append_shown(out, record.name + at, character);
        at += character.length;
    }
}

void append_quoted_name(std::string& out, const WeaponRecord& record)
{
    out += '"';
    std::size_t length = name_length(record);
    for (std::size_t at = 0; at < length;) {
        ShownCharacter character = shown_character(record.name + at, length - at);
        if (record.name[at] == '"' || record.name[at] == '\\') {
            out += '\\';
        }
        append_shown(out, record.name + at, character);
        at += character.length;
    }
    out += '"';
}

void append_values(std::string& out, const WeaponRecord& record)
{
    for (std::int16_t value : record.values) {
        out += ' ';
        out += std::to_string(value);
    }
}

ValueNames default_value_names()
{
    ValueNames names;
    for (std::size_t value = 0; value < VALUE_COUNT; ++value) {
        names.names[value] = "value " + std::to_string(value + 1);
    }
    return names;
}
