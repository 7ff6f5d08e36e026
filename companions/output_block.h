// Output gathered in large blocks and formatted by hand: a report
// or a dump of a million lines costs one write a block, not a call a field.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Writes stay rare at this size, small beside the input's block.
inline constexpr std::size_t OUTPUT_BLOCK_SIZE = std::size_t{64} * 1024;

struct OutputBlock {
    std::size_t used;
    bool to_terminal;  // each line is written out as it ends, as a terminal's stream does
    std::FILE* stream; // where the block goes; null for standard output
    char bytes[OUTPUT_BLOCK_SIZE];
};

// Writes out what the block holds; for standard output, output_failed
// (companion.h) tells whether that has failed.
void write_output_block(OutputBlock& block);

// Appends `length` bytes, writing the block out first when they would not
// fit; more than a block are written out directly.
void append_output(OutputBlock& block, const char* bytes, std::size_t length);
void append_output(OutputBlock& block, const std::string& text);

// Appends `value` in decimal, as %lu writes it.
void append_decimal(OutputBlock& block, unsigned long value);

// Appends a line feed; on a terminal the block is then written out.
void end_output_line(OutputBlock& block);
