// The block reader under a file that counts how often it is asked.
#include "file_byte_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A stdio stream is laid over a string through a custom read callback, so that the tests can count
// how often FileByteSource goes to its file and can make a chosen read fail. Each test drains the
// reader by moving next up to end, which makes the following byte_source_at_end fetch another
// block, then asks again at the end and expects no further read.
struct CountedFile {
    std::string bytes;
    std::size_t at = 0;
    int reads = 0;
    int fail_on_read = 0; // this read fails with EIO; 0 for none
};

ssize_t read_counted(void* cookie, char* buffer, std::size_t size)
{
    auto* file = static_cast<CountedFile*>(cookie);
    // The count goes up before the comparison, so reads are numbered from 1 and a fail_on_read of
    // 0 matches none.
    if (++file->reads == file->fail_on_read) {
        errno = EIO;
        return -1;
    }
    // Once at reaches the size this gives 0, which stdio takes as the end of the file.
    std::size_t count = std::min(size, file->bytes.size() - file->at);
    file->bytes.copy(buffer, count, file->at);
    file->at += count;
    return static_cast<ssize_t>(count);
}

std::FILE* open_counted(CountedFile& file)
{
    // With no close callback, fclose leaves the CountedFile alone, and its counts stay the test's
    // to read.
    return fopencookie(&file, "rb", cookie_io_functions_t{read_counted, nullptr, nullptr, nullptr});
}

TEST(FileByteSource, TheEndIsMetOnceAndNotAskedAgain)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, INPUT_BLOCK_SIZE, INPUT_BLOCK_SIZE + 1}) {
        CountedFile counted{std::string(size, 'x')};
        std::FILE* file = open_counted(counted);
        // One reader serves all four sizes, so attaching must clear the end state that the
        // previous file left.
        static FileByteSource reader;
        attach_file_byte_source(reader, file);
        std::size_t seen = 0;
        while (!byte_source_at_end(reader.source)) {
            seen += static_cast<std::size_t>(reader.source.end - reader.source.next);
            reader.source.next = reader.source.end;
        }
        int reads_at_end = counted.reads;
        EXPECT_TRUE(byte_source_at_end(reader.source));
        EXPECT_TRUE(byte_source_at_end(reader.source));
        EXPECT_EQ(counted.reads, reads_at_end) << size << " bytes";
        EXPECT_EQ(seen, size);
        EXPECT_EQ(reader.read_error, 0);
        std::fclose(file);
    }
}

TEST(FileByteSource, AFailedReadKeepsItsErrorAndIsNotRepeated)
{
    CountedFile counted{std::string(INPUT_BLOCK_SIZE * 2, 'x'), 0, 0, 2};
    std::FILE* file = open_counted(counted);
    static FileByteSource reader;
    attach_file_byte_source(reader, file);
    while (!byte_source_at_end(reader.source)) {
        reader.source.next = reader.source.end;
    }
    errno = ENOENT; // whatever happens after the failure
    int reads_at_failure = counted.reads;
    EXPECT_TRUE(byte_source_at_end(reader.source));
    EXPECT_EQ(counted.reads, reads_at_failure);
    // errno is ENOENT by now, so EIO can only come from a copy kept when the read failed.
    EXPECT_EQ(reader.read_error, EIO);
    std::fclose(file);
}

} // namespace
