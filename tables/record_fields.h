// A record's fields as the game sees them: the name up to its zero byte
// (what follows the zero is no field) and the eleven values.
#pragma once

#include "weapon_record.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The name's bytes before its zero byte; all of the field when it has none.
std::size_t name_length(const WeaponRecord& record);

bool same_name(const WeaponRecord& a, const WeaponRecord& b);

// The same name and the same eleven values.
bool same_fields(const WeaponRecord& a, const WeaponRecord& b);

// A hash of the fields, equal for records with the same fields.
std::uint64_t fields_hash(const WeaponRecord& record);

// Appends the name as the game shows it, spaces as spaces, by the one
// rule of escaped_text.h.
void append_game_name(std::string& out, const WeaponRecord& record);

// Appends the whole name between double quotes, shown by the same rule,
// with `"` and `\` as \" and \\.
void append_quoted_name(std::string& out, const WeaponRecord& record);

// Appends the eleven values, each after a space.
void append_values(std::string& out, const WeaponRecord& record);

// What a report calls the values: "value 1" to "value 11", or the cells of
// a sheet's header row after its Name column.
struct ValueNames {
    std::string names[VALUE_COUNT];
};

ValueNames default_value_names();
