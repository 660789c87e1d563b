#include "style/LevelMatch.h"

#include <array>
#include <cmath>

namespace QVT::LevelMatch
{

namespace
{
    // Measured, not chosen: the test LevelMatch.TheTableHoldsWhatEachRhythmMeasures
    // renders every rhythm, and prints this table anew when content changes
    // the loudness of one.
    constexpr std::array<float, 16> decibelsByRhythm {
        -1.5f,  // 8 Beat
        -3.0f,  // 16 Beat
        -2.7f,  // Rock'n' Roll
        -0.6f,  // Swing
        -0.2f,  // Shuffle
        -6.2f,  // Bossa
        -4.9f,  // Samba
        -5.0f,  // Latin Pop
        -0.4f,  // Ballad
        -3.0f,  // Funk
        -3.8f,  // Disco
        -1.7f,  // Country
        -3.5f,  // Polka
        3.7f,   // Reggae
        -2.1f,  // Waltz
        -0.7f,  // March
    };
}

float decibelsFor (int rhythmIndex) noexcept
{
    if (rhythmIndex < 0 || rhythmIndex >= (int) decibelsByRhythm.size())
        return 0.0f;
    return decibelsByRhythm[(size_t) rhythmIndex];
}

float gainFor (int rhythmIndex) noexcept
{
    return std::pow (10.0f, decibelsFor (rhythmIndex) / 20.0f);
}

} // namespace QVT::LevelMatch
