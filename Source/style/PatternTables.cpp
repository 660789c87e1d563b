/*
 * Holds the bass and chord patterns that can stand in for a rhythm's own parts, and lends each
 * table out as a read-only span. The lines are still raw text in the notation of
 * PatternParser::parseLine, whose spaces only group the steps and vanish on parsing. An entry is
 * found by its position alone, so moving a row changes which pattern a stored index selects, while
 * the two size checks catch just a wrong number of rows.
 */
#include "style/PatternTables.h"

#include "style/StyleLibrary.h"

#include <iterator>

namespace QVT
{

namespace
{
    // Each entry: name, default tone, voicing; the lines of Var 1 to Var 4 over
    // 16-step bars; the lines of Var 1 to Var 4 over 12-step bars. Entry 0
    // stands for the rhythm's own part and is never played itself.

    // clang-format off
    static constexpr PatternText bassPatternTable[] {
        { "Auto", "", 0, {}, {} },
        { "Root", "Pick Bass", 0,
          { "R... .... R... ....", "R... .... R... ..R.", "R... ..R. R... ..R.", "R..R ..R. R..R ..R." },
          { "R... .... ....", "R... .... ..R.", "R... ..R. ....", "R..R ..R. ..R." } },
        { "Root 5th", "Rubber Bass", 0,
          { "R... .... 5... ....", "R... ..R. 5... ....", "R... ..R. 5... ..5.", "R..R ..R. 5..5 ..a." },
          { "R... .... 5...", "R... 5... 5...", "R... ..R. 5...", "R... 5... a..." } },
        { "Octave", "Synth Bass", 0,
          { "R.o. R.o. R.o. R.o.", "RoRo R.o. RoRo R.o.", "RoRo RoRo RoRo RoRo", "RoRo RoRo 5o5o 7oa." },
          { "R.o. R.o. R.o.", "RoRo R.o. R.o.", "RoRo RoRo RoRo", "RoRo RoRo 5oa." } },
        { "Walking", "Rubber Bass", 0,
          { "R... 3... 5... a...", "R... 5... 6... a...", "R... u... u... a...", "R... 3... 5... 7..." },
          { "R... 3... 5...", "R... 5... a...", "R... u... u...", "R... 3... a..." } },
        { "Boogie", "Pick Bass", 0,
          { "R.3. 5.6. o.6. 5.3.", "R.3. 5.6. o.6. 5.3.", "R.3. 5.6. 7.6. 5.3.", "R.3. 5.6. o.6. 5.a." },
          { "R.3. 5.6. o.6.", "R.3. 5.6. 5.3.", "R.3. 5.6. 7.6.", "R.3. 5.6. 5.a." } },
        { "Tumbao", "Rubber Bass", 0,
          { "...R ..R. ...5 ..5.", "...R ..R. ...5 ..R.", "R..R ..R. ...5 ..5.", "...R ..R. ...5 ..a." },
          { "...R ..R. ..5.", "...R ..R. ..R.", "R..R ..R. ..5.", "...R ..R. ..a." } },
        { "Synth Pulse", "Synth Bass", 0,
          { "R.RR R.RR R.RR R.RR", "RRRR RRRR RRRR RRRR", "R.RR R.RR o.oo o.oo", "RRoR RRoR RRoR 5o7o" },
          { "R.RR R.RR R.RR", "RRRR RRRR RRRR", "R.RR R.RR o.oo", "RRoR RRoR 5o7o" } },
    };

    // The voicing column matters here, unlike in the bass table: Off-beat, Montuno and Skank take
    // voicingTop3, the other rows voicingFull. A line is read by step position, so a rest has to
    // be written out as a dot. In Arpeggio, "1.2. 3.4. 1.2. 3.4." parses to "1.2.3.4.1.2.3.4.", 16
    // steps or one bar, and step 4 is '3'.
    static constexpr PatternText chordPatternTable[] {
        { "Auto", "", voicingFull, {}, {} },
        { "Stabs", "Cheap Piano", voicingFull,
          { ".... x... .... x...", "x... x... x... x...", "x.x. x.x. x.x. x.x.", "x..x ..x. x..x ..x." },
          { ".... x... x...", "x... x... x...", "x.x. x.x. x.x.", "x..x ..x. x..." } },
        { "Off-beat", "Organ Comp", voicingTop3,
          { "..x. ..x. ..x. ..x.", "..x. ..x. ..x. ..xx", "..xx ..x. ..xx ..x.", ".xx. .xx. .xx. .xx." },
          { "..x. ..x. ..x.", "..x. ..x. ..xx", "..xx ..x. ..x.", ".xx. .xx. .xx." } },
        { "Strum", "Strum Guitar", voicingFull,
          { "s... .... s... ....", "s... s.s. ..s. s...", "s.s. .s.s s.s. .s.s", "s.ss .s.s s.ss .s.s" },
          { "s... s... s...", "s... s.s. s.s.", "s.s. .s.s s.s.", "s.ss .s.s s.s." } },
        { "Pad", "Pad Strings", voicingFull,
          { "x--- ---- ---- ----", "x--- ---- x--- ----", "x--- ---- ---- --x-", "x--- --x- ---- x---" },
          { "x--- ---- ----", "x--- ---- x---", "x--- ---- --x-", "x--- --x- x---" } },
        { "Arpeggio", "Arp Bell", voicingFull,
          { "1.2. 3.4. 1.2. 3.4.", "1234 3212 1234 3212", "1.3. 2.4. 3.2. 4.3.", "4321 2341 4321 2343" },
          { "1.2. 3.4. 3.2.", "1234 3212 3432", "1.3. 2.4. 3.2.", "4321 2341 2343" } },
        { "Montuno", "Cheap Piano", voicingTop3,
          { "1.3. .2.3 .1.3 .2.3", "1.3. .2.3 .1.3 .x.x", "x.3. .2.3 .x.3 .2.3", "x.3. .x.3 .x.3 .x.x" },
          { "1.3. .2.3 .1.3", "1.3. .2.3 .x.x", "x.3. .2.3 .x.3", "x.3. .x.3 .x.x" } },
        { "Skank", "Organ Comp", voicingTop3,
          { ".... x... .... x...", "..x. ..x. ..x. ..x.", ".... xx.. .... xx..", "..xx ..xx ..xx ..xx" },
          { ".... x... x...", "..x. ..x. ..x.", ".... xx.. xx..", "..xx ..xx ..xx" } },
    };
    // clang-format on

    static_assert (std::size (bassPatternTable) == StyleLibrary::numPatterns);
    // Both tables are held to the same count, so a row added to one of them alone stops the build.
    static_assert (std::size (chordPatternTable) == StyleLibrary::numPatterns);
} // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole run and
// the caller has nothing to free.
std::span<const PatternText> bassPatternTexts() noexcept
{
    return bassPatternTable;
}

// Works as bassPatternTexts does, over the chord table. The span does not check its index, so
// callers must keep it below StyleLibrary::numPatterns.
std::span<const PatternText> chordPatternTexts() noexcept
{
    return chordPatternTable;
}

} // namespace QVT
