/*
 * Looks a code point up by binary search in a table of ranges, which must be sorted and must not
 * overlap.
 */
#include "display_width.h"

#include "display_width_table.h"

#include <algorithm>
#include <iterator>

int display_width(std::uint32_t code_point)
{
    const DisplayWidthRange* end = std::end(DISPLAY_WIDTH_RANGES);
    const DisplayWidthRange* range = std::lower_bound(
        std::begin(DISPLAY_WIDTH_RANGES), end, code_point,
        [](const DisplayWidthRange& candidate, std::uint32_t wanted) { return candidate.last < wanted; });
    // The search compares only `last`, so a code point in the gap before the range found must
    // still be told apart.
    return range != end && range->first <= code_point ? range->columns : 1;
}
