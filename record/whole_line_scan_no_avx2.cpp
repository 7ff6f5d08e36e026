// The build without the AVX2 path: the Windows build, a CPU other than
// x86-64, a compiler without target attributes, or a scalar-only build.
#include "whole_line_scan.h"

int whole_line_scan_avx2(const unsigned char* /*next*/, WeaponRecord& /*record*/, const unsigned char*& /*stop*/,
                         bool /*spaced*/)
{
    return SCAN_NOT_ON_THIS_PATH;
}

std::size_t whole_lines_avx2(const unsigned char*& /*next*/, const unsigned char* /*lines_end*/,
                             WeaponRecord& /*record*/, unsigned char* /*out*/, std::size_t /*room*/)
{
    return 0;
}

bool whole_line_scan_avx2_available()
{
    return false;
}
