/*
 * Moves a pointer over the front of a long run, of one repeated byte or of bytes above 0x20, four
 * 16-byte vectors at a time. Both functions stop before the first stride that breaks the run or
 * does not fit before `end`, so the result may fall short of the run's end, and the caller's word
 * and byte loops finish it.
 */
#include "long_runs.h"

#if !defined(WEAPONS_WORDS_ONLY) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>

namespace {

constexpr int ALL_LANES = 0xFFFF;

__m128i load(const unsigned char* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

} // namespace

// Every x86-64 CPU has SSE2, so these need no choice at run time.
const unsigned char* skip_repeated_byte(const unsigned char* next, const unsigned char* end, unsigned char byte)
{
    const __m128i run = _mm_set1_epi8(static_cast<char>(byte));
    while (static_cast<std::size_t>(end - next) >= LONG_RUN_STRIDE) {
        // A lane stays 0xFF only if it matches in all four vectors, so one differing byte clears a
        // mask bit.
        __m128i same =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(next), run), _mm_cmpeq_epi8(load(next + 16), run)),
                          _mm_and_si128(_mm_cmpeq_epi8(load(next + 32), run), _mm_cmpeq_epi8(load(next + 48), run)));
        if (_mm_movemask_epi8(same) != ALL_LANES) {
            break;
        }
        next += LONG_RUN_STRIDE;
    }
    return next;
}

// A byte is at most 0x20 where the unsigned minimum of it and 0x20 is itself.
const unsigned char* skip_plain_text(const unsigned char* next, const unsigned char* end)
{
    const __m128i space = _mm_set1_epi8(0x20);
    while (static_cast<std::size_t>(end - next) >= LONG_RUN_STRIDE) {
        __m128i lowest =
            _mm_min_epu8(_mm_min_epu8(load(next), load(next + 16)), _mm_min_epu8(load(next + 32), load(next + 48)));
        // Unsigned order keeps bytes from 0x80 up as text. A lowest byte of 0x09 stays 0x09 and
        // sets its bit; 0x41 becomes 0x20 and does not.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(lowest, space), lowest)) != 0) {
            break;
        }
        next += LONG_RUN_STRIDE;
    }
    return next;
}

#else

// No progress is a valid answer: callers go on from whatever pointer they get.
const unsigned char* skip_repeated_byte(const unsigned char* next, const unsigned char* /*end*/, unsigned char /*byte*/)
{
    return next;
}

const unsigned char* skip_plain_text(const unsigned char* next, const unsigned char* /*end*/)
{
    return next;
}

#endif
