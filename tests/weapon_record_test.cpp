/*
 * Text lines go through the parser and the underscore pass into a WeaponRecord, whose fields or
 * encoded bytes are then compared with exact expectations. Several tests scan two lines into the
 * same record, so bytes left by the earlier, longer name stay visible to the checks.
 */
#include "line_scan.h"
#include "weapon_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes encode(const WeaponRecord& record)
{
    Bytes bytes(RECORD_SIZE);
    encode_weapon_record(record, bytes.data());
    return bytes;
}

void scan(const std::string& line, WeaponRecord& record)
{
    ByteSource source = memory_byte_source(line.data(), line.size());
    parse_weapon_line(source, record);
    replace_underscores(record);
}

TEST(WeaponRecord, ValuesAreLittleEndianTwosComplementAfterTheName)
{
    WeaponRecord record{};
    scan("Pike -1 300 32768 0 1 -2 256 -256 32767 -32768 255\n", record);
    Bytes bytes = encode(record);
    // Two bytes per value, low byte first: 300 is 0x012C and gives 2C 01, -2 is 0xFFFE and gives
    // FE FF. 32768 is past the signed 16-bit range and shares the bytes 00 80 with -32768.
    const Bytes expected_values{0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0xFE,
                                0xFF, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x00};
    EXPECT_EQ(Bytes(bytes.begin() + NAME_FIELD_SIZE, bytes.end()), expected_values);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("Pike\0", 5));
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + NAME_FIELD_SIZE), Bytes(NAME_FIELD_SIZE - 5, 0));
}

TEST(WeaponRecord, ShorterNameLeavesTheLongerOnesTailBehindItsZero)
{
    WeaponRecord record{};
    scan("Crossbow 1\n", record);
    scan("Axe 2\n", record);
    Bytes bytes = encode(record);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), std::string("Axe\0sbow\0", 9));
}

TEST(WeaponRecord, UnderscoresBecomeSpacesUpToTheZero)
{
    WeaponRecord record{};
    scan("Long_sword_of__old 1\n", record);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.name), "Long sword of  old");

    // The tail behind the zero is left as it is, underscores and all.
    scan("Long_sword_of_old 1\n", record);
    scan("A_b 1\n", record);
    // "A_b" and its zero cover indexes 0 to 3 only. Index 4 is a space because the first scan's
    // pass had already replaced that underscore.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.name), 9), std::string("A b\0 swor", 9));
}

TEST(WeaponRecord, UnderscorePassStaysInsideAFieldWithNoZero)
{
    WeaponRecord record{};
    std::memset(record.name, '_', NAME_FIELD_SIZE);
    // 0x5F is the ASCII underscore, so a pass that ran on into this value would turn it into
    // 0x2020.
    record.values[0] = 0x5F5F;
    replace_underscores(record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.name), NAME_FIELD_SIZE),
              std::string(NAME_FIELD_SIZE, ' '));
    EXPECT_EQ(record.values[0], 0x5F5F);
}

TEST(WeaponRecord, DecodingGivesBackWhatWasEncoded)
{
    WeaponRecord record{};
    scan("Crossbow 1 -2 300 -32768 32767 6 7 8 9 10 -11\n", record);
    // The shorter second name leaves "sbow" behind its zero, so comparing the whole field also
    // covers bytes that a string comparison would skip.
    scan("Axe 5\n", record);
    WeaponRecord decoded{};
    decode_weapon_record(encode(record).data(), decoded);
    EXPECT_EQ(std::memcmp(decoded.name, record.name, NAME_FIELD_SIZE), 0);
    EXPECT_EQ(std::memcmp(decoded.values, record.values, sizeof record.values), 0);
}

} // namespace
