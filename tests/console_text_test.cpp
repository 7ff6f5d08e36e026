// The console writer's cut of each block it reads: a character split
// across two reads is kept whole for the next, whatever its length.
#include "whole_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the writer reads from its pipe at a time.
constexpr std::size_t BLOCK_SIZE = 4096;

struct Character {
    const char* label;
    std::string bytes;
};

const std::vector<Character> CHARACTERS{
    {"é, two bytes", "\xC3\xA9"},
    {"武, three bytes", "\xE6\xAD\xA6"},
    {"🗡, four bytes", "\xF0\x9F\x97\xA1"},
};

TEST(WholeCharacters, CharacterCutAtTheBlockEndIsKeptForTheNextBlock)
{
    for (const Character& character : CHARACTERS) {
        for (std::size_t in_block = 0; in_block <= character.bytes.size(); ++in_block) {
            std::string text = std::string(BLOCK_SIZE - in_block, 'a') + character.bytes + "z";
            std::size_t whole = whole_characters_length(text.data(), BLOCK_SIZE);
            // Cut nowhere inside: the character is wholly in this block or the next.
            std::size_t expected = in_block == character.bytes.size() ? BLOCK_SIZE : BLOCK_SIZE - in_block;
            EXPECT_EQ(whole, expected) << character.label << ", " << in_block << " of its bytes in the block";
        }
    }
}

TEST(WholeCharacters, BytesThatAreNoUtf8GoOutAsTheyAre)
{
    const std::vector<Character> cases{
        {"continuation bytes with no lead", "a\x80\x80\x80"},
        {"four continuation bytes", "\x80\x80\x80\x80"},
        {"plain ASCII", "abc"},
    };
    for (const Character& bytes : cases) {
        EXPECT_EQ(whole_characters_length(bytes.bytes.data(), bytes.bytes.size()), bytes.bytes.size()) << bytes.label;
    }
    EXPECT_EQ(whole_characters_length("", 0), 0U);
    EXPECT_EQ(whole_characters_length("\xF0\x9F", 2), 0U) << "a block of nothing but the start of a character";
}

TEST(WholeCharacters, TextCarriedInBlocksIsCutOnlyBetweenCharacters)
{
    std::string text;
    for (int i = 0; text.size() < 5 * BLOCK_SIZE; ++i) {
        text += CHARACTERS[static_cast<std::size_t>(i) % CHARACTERS.size()].bytes;
        text.append(static_cast<std::size_t>(i) % 5, 'x');
    }
    // As the writer carries it: each read appended to what the last kept.
    std::string carried;
    std::string kept;
    for (std::size_t at = 0; at < text.size(); at += BLOCK_SIZE) {
        std::string block = kept + text.substr(at, BLOCK_SIZE);
        std::size_t whole = whole_characters_length(block.data(), block.size());
        ASSERT_LT(block.size() - whole, LONGEST_SEQUENCE) << "at byte " << at;
        std::string shown = block.substr(0, whole);
        if (!shown.empty()) {
            EXPECT_NE(static_cast<unsigned char>(shown[0]) & 0xC0U, 0x80U)
                << "a piece begins inside a character at " << at;
        }
        carried += shown;
        kept = block.substr(whole);
    }
    EXPECT_EQ(carried + kept, text);
    EXPECT_TRUE(kept.empty());
}

} // namespace
