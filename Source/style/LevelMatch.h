#pragma once

namespace QVT::LevelMatch
{

/** The loudness every rhythm's own accompaniment is brought to when the
    player asks for matched levels: K-weighted integrated loudness, in LUFS,
    of drums, bass and chords at the default levels over eight bars of
    C Am F G with the rhythm's own patterns and tempo. */
static constexpr float targetLufs = -22.0f;

/** The gain (linear) for the accompaniment of a rhythm, by rhythm index;
    1 for an index outside the table. */
float gainFor (int rhythmIndex) noexcept;

/** The same in decibels, as the table holds it. */
float decibelsFor (int rhythmIndex) noexcept;

} // namespace QVT::LevelMatch
