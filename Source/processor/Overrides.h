#pragma once

namespace QVT
{

/** The user's custom content: rhythms, lines, voicings and tones that replace
    the built-in ones for this song. Edited on the message thread only; the
    audio thread sees immutable published copies. */
struct Overrides
{
};

} // namespace QVT
