#include "file_byte_source.h"

#include <cerrno>

namespace {

bool refill_from_file(ByteSource& source)
{
    auto* reader = static_cast<FileByteSource*>(source.owner);
    if (reader->ended) {
        return false;
    }
    errno = 0;
    std::size_t count = std::fread(reader->block, 1, INPUT_BLOCK_SIZE, reader->file);
    int error = errno;
    if (count < INPUT_BLOCK_SIZE) {
        // A short read has met the end or an error; either way the file
        // has nothing more, and a failing one is not to be read again.
        reader->ended = true;
        if (std::ferror(reader->file) != 0) {
            reader->read_error = error != 0 ? error : EIO;
        }
    }
    if (count == 0 || reader->read_error != 0) {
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
    reader.ended = false;
    reader.read_error = 0;
    reader.source = ByteSource{reader.block, reader.block, refill_from_file, &reader, reader.block};
}
