// The build without the AVX-512 path: as without the AVX2 path, or a
// compiler that does not take the AVX-512 target attributes.
#include "whole_line_scan.h"

int whole_line_scan_avx512(const unsigned char* /*next*/, WeaponRecord& /*record*/, const unsigned char*& /*stop*/,
                           bool /*spaced*/)
{
    return SCAN_NOT_ON_THIS_PATH;
}

std::size_t whole_lines_avx512(const unsigned char*& /*next*/, const unsigned char* /*lines_end*/,
                               WeaponRecord& /*record*/, unsigned char* /*out*/, std::size_t /*room*/)
{
    return 0;
}

bool whole_line_scan_avx512_available()
{
    return false;
}
