/*
 * Gathers small appends in the caller's block and hands them to stdio in large writes. The
 * byte-count append_output is the only place that adds to `used`, which it keeps within
 * OUTPUT_BLOCK_SIZE. Bytes still held after the last append go out only through a further
 * write_output_block.
 */
#include "output_block.h"

#include <cstdio>
#include <cstring>

void write_output_block(OutputBlock& block)
{
    if (block.used > 0) {
        std::fwrite(block.bytes, 1, block.used, block.stream != nullptr ? block.stream : stdout);
        block.used = 0;
    }
}

void append_output(OutputBlock& block, const char* bytes, std::size_t length)
{
    if (length > OUTPUT_BLOCK_SIZE - block.used) {
        write_output_block(block);
        if (length > OUTPUT_BLOCK_SIZE) {
            std::fwrite(bytes, 1, length, block.stream != nullptr ? block.stream : stdout);
            return;
        }
    }
    std::memcpy(block.bytes + block.used, bytes, length);
    block.used += length;
}

void append_output(OutputBlock& block, const std::string& text)
{
    append_output(block, text.data(), text.size());
}

void append_decimal(OutputBlock& block, unsigned long value)
{
    char digits[3 * sizeof value]; // more than an unsigned long has
    std::size_t count = 0;
    // Digits come lowest first, so they fill the array from its end: 305 stores 5, 0, 3 and leaves
    // `count` at 3. Zero still gets one digit.
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append_output(block, digits + sizeof digits - count, count);
}

void end_output_line(OutputBlock& block)
{
    append_output(block, "\n", 1);
    if (block.to_terminal) {
        write_output_block(block);
    }
}
