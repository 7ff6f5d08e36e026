/*
 * Feeds a ByteSource from a C stream in blocks; the refill finds its reader through owner.
 */
#include "file_byte_source.h"

namespace {

bool refill_from_file(ByteSource& source)
{
    auto* reader = static_cast<FileByteSource*>(source.owner);
    if (std::feof(reader->file) != 0) {
        return false; // a short read has already met the end; no need to ask again
    }
    std::size_t count = std::fread(reader->block, 1, INPUT_BLOCK_SIZE, reader->file);
    if (count == 0) {
        // No bytes means end or error; ferror tells which.
        reader->read_failed = std::ferror(reader->file) != 0;
        return false;
    }
    source.next = reader->block;
    source.end = reader->block + count;
    return true;
}

} // namespace

void attach_file_byte_source(FileByteSource& reader, std::FILE* file)
{
    std::setvbuf(file, nullptr, _IONBF, 0);
    reader.file = file;
    reader.read_failed = false;
    // These pointers lead into the reader, so it must stay put while in use.
    reader.source = ByteSource{reader.block, reader.block, refill_from_file, &reader, reader.block};
}
