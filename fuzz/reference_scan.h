// A second, deliberately simple scan of a weapon table, written byte by
// byte from the format's rules and sharing no code with record/, for the
// fuzz target to hold the real scan to.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReferenceRecord {
    unsigned char name[51];
    std::uint16_t values[11];
};

// Scans the line in [line, line + length), its line feed included when it
// has one, into `record`; returns the number of fields stored, or -1.
int reference_scan(const unsigned char* line, std::size_t length, ReferenceRecord& record);

// Turns every underscore before the name's first zero byte into a space.
void reference_underscores(ReferenceRecord& record);
