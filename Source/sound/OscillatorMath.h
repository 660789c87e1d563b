#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace QVT
{

/** Sine, tangent and powers of two for the synth's per-sample loops, for
    one value or for four at a time.

    The library calls cost several times a whole voice sample and cannot be
    run four at a time, so these are minimax polynomials (relative error of
    the fits: 5e-9 for the sine, 2e-9 for the power of two) evaluated in
    single precision. With the rounding of the arithmetic they stay within
    2.5e-7 (relative for tan and 2^x, of full scale for the sine of a phase)
    of the exact values, closer than the library's float functions get once
    their arguments are rounded to floats. Harmonics built from a sine and
    cosine, and phase-modulated sines, add the rounding of that arithmetic
    (up to 1e-6 at the deepest FM): nothing that could be heard.

    The four-wide forms use the compiler's vector extension (GCC and Clang),
    which becomes SSE or NEON instructions without any target-specific code. */
namespace OscillatorMath
{
    typedef float Float4 __attribute__ ((vector_size (16)));
    typedef int32_t Int4 __attribute__ ((vector_size (16)));

    typedef double Double2 __attribute__ ((vector_size (16)));
    typedef int64_t Long2 __attribute__ ((vector_size (16)));

    /** Four floats as two pairs of doubles, lanes 0 and 1, then 2 and 3. The
        compiler's generic forms of these conversions go through the lanes
        one at a time on SSE2, so there they are spelt out. */
    inline void widen (Float4 x, Double2& low, Double2& high) noexcept
    {
#if defined(__SSE2__)
        low = (Double2) _mm_cvtps_pd ((__m128) x);
        high = (Double2) _mm_cvtps_pd (_mm_movehl_ps ((__m128) x, (__m128) x));
#else
        typedef float Float2 __attribute__ ((vector_size (8)));
        low = __builtin_convertvector ((Float2) __builtin_shufflevector (x, x, 0, 1), Double2);
        high = __builtin_convertvector ((Float2) __builtin_shufflevector (x, x, 2, 3), Double2);
#endif
    }

    /** Whether any lane of a comparison's result of two doubles is true. */
    inline bool anyLane (Long2 mask) noexcept
    {
#if defined(__SSE2__)
        return _mm_movemask_pd ((__m128d) mask) != 0;
#else
        return (mask[0] | mask[1]) != 0;
#endif
    }

    /** Whether both lanes of a comparison's result of two doubles are true. */
    inline bool allLanes (Long2 mask) noexcept
    {
#if defined(__SSE2__)
        return _mm_movemask_pd ((__m128d) mask) == 3;
#else
        return (mask[0] & mask[1]) != 0;
#endif
    }

    /** Two pairs of doubles rounded to four floats, the low pair first. */
    inline Float4 narrow (Double2 low, Double2 high) noexcept
    {
#if defined(__SSE2__)
        return (Float4) _mm_movelh_ps (_mm_cvtpd_ps ((__m128d) low), _mm_cvtpd_ps ((__m128d) high));
#else
        typedef float Float2 __attribute__ ((vector_size (8)));
        return __builtin_shufflevector (__builtin_convertvector (low, Float2), __builtin_convertvector (high, Float2), 0, 1, 2, 3);
#endif
    }

    inline Float4 load (const float* source) noexcept
    {
        Float4 v;
        std::memcpy (&v, source, sizeof (v));
        return v;
    }

    inline void store (float* destination, Float4 v) noexcept
    {
        std::memcpy (destination, &v, sizeof (v));
    }

    /** Turns four rows of four round, so that row j holds element j of each. */
    inline void transpose (Float4* rows) noexcept
    {
        const auto low01 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
        const auto high01 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
        const auto low23 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
        const auto high23 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
        rows[0] = __builtin_shufflevector (low01, low23, 0, 1, 4, 5);
        rows[1] = __builtin_shufflevector (low01, low23, 2, 3, 6, 7);
        rows[2] = __builtin_shufflevector (high01, high23, 0, 1, 4, 5);
        rows[3] = __builtin_shufflevector (high01, high23, 2, 3, 6, 7);
    }

    // NaN-safe: a NaN value gives the lower bound.
    inline Float4 clamp (Float4 v, float lowest, float highest) noexcept
    {
        const auto atLeast = lowest < v ? v : Float4 {} + lowest;
        return atLeast < highest ? atLeast : Float4 {} + highest;
    }

    /** sin (2 pi a) for a in 0..1/4, as a times a polynomial in a^2. */
    template <typename FloatType>
    FloatType quarterSine (FloatType a) noexcept
    {
        constexpr float c0 = 6.28318548f;
        constexpr float c1 = -41.3416786f;
        constexpr float c2 = 81.6022339f;
        constexpr float c3 = -76.5749893f;
        constexpr float c4 = 39.7109184f;

        const auto y = a * a;
        return a * (c0 + y * (c1 + y * (c2 + y * (c3 + y * c4))));
    }

    /** sin (2 pi c) for four c in -1/2..1/2; the sine is symmetric about a quarter cycle. */
    inline Float4 centredSine (Float4 centred) noexcept
    {
        constexpr int32_t signBit = INT32_MIN;
        const auto bits = (Int4) centred;
        const auto a = (Float4) (bits & ~signBit);
        const auto other = 0.5f - a;
        const auto folded = a < other ? a : other;
        return (Float4) ((Int4) quarterSine (folded) ^ (bits & signBit));
    }

    /** sin (2 pi c) and cos (2 pi c) for four c in -1/2..1/2, sharing the folding. */
    inline void centredSineAndCosine (Float4 centred, Float4& sine, Float4& cosine) noexcept
    {
        constexpr int32_t signBit = INT32_MIN;
        const auto bits = (Int4) centred;
        const auto a = (Float4) (bits & ~signBit);
        const auto other = 0.5f - a;
        const auto nearZero = a < other; // within a quarter cycle of 0, where the cosine is positive
        const auto folded = nearZero ? a : other;
        sine = (Float4) ((Int4) quarterSine (folded) ^ (bits & signBit));
        const auto cosineMagnitude = quarterSine (0.25f - folded);
        cosine = nearZero ? cosineMagnitude : -cosineMagnitude;
    }

    // Adding and taking away 1.5 x 2^23 rounds to the nearest whole number
    // without leaving the floating-point unit, for values below 2^22.
    constexpr float floatShifter = 12582912.0f;

    /** sin (2 pi x) for four x in cycles, |x| below 2^22. */
    inline Float4 sineOfCycles (Float4 cycles) noexcept
    {
        return centredSine (cycles - ((cycles + floatShifter) - floatShifter));
    }

    /** Four oscillator phases in 0..1 as offsets from the middle of the
        cycle, -1/2..1/2: the subtraction is done in double precision, so
        only the small result is rounded to a float. */
    inline Float4 offsetsFromMiddle (const double* phases) noexcept
    {
        Double2 low, high;
        std::memcpy (&low, phases, sizeof (low));
        std::memcpy (&high, phases + 2, sizeof (high));
        return narrow (low - 0.5, high - 0.5);
    }

    /** sin (2 pi p) for four phases given as offsets c = p - 1/2: half a cycle on, the sign flips. */
    inline Float4 sineFromMiddle (Float4 offsets) noexcept
    {
        return -centredSine (offsets);
    }

    /** tan (pi x) for x in 0..1/2 (the filter's cutoff over the rate). */
    template <typename FloatType>
    FloatType tanOfPiTimes (FloatType x) noexcept
    {
        const auto half = 0.5f * x;
        return quarterSine (half) / quarterSine (0.25f - half);
    }

    // 2^f for f in -1/2..1/2.
    template <typename FloatType>
    FloatType fractionalPowerOfTwo (FloatType f) noexcept
    {
        constexpr float c1 = 0.693147206f;
        constexpr float c2 = 0.240226469f;
        constexpr float c3 = 0.0555032878f;
        constexpr float c4 = 0.00961848896f;
        constexpr float c5 = 0.00133999312f;
        constexpr float c6 = 0.000153458122f;

        return 1.0f + f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * c6)))));
    }

    /** 2^x for x within -126..127 (the callers keep it there); NaN stays NaN.
        The shifted sum holds round (x) in its low mantissa bits. */
    inline float exp2 (float x) noexcept
    {
        const auto shifted = x + floatShifter;
        const auto fraction = fractionalPowerOfTwo (x - (shifted - floatShifter));
        const auto exponent = std::bit_cast<int32_t> (shifted) - std::bit_cast<int32_t> (floatShifter) + 127;
        return fraction * std::bit_cast<float> ((uint32_t) exponent << 23);
    }

    inline Float4 exp2 (Float4 x) noexcept
    {
        const auto shifted = x + floatShifter;
        const auto fraction = fractionalPowerOfTwo (x - (shifted - floatShifter));
        const auto exponent = (Int4) shifted - std::bit_cast<int32_t> (floatShifter) + 127;
        return fraction * (Float4) (exponent << 23);
    }
} // namespace OscillatorMath

} // namespace QVT
