/*
 * Turns chart text into settings and bars, or into one error with its line and column. The parser
 * sorts each line into a setting, a chord line or a melody line, and splits bar lines into tokens
 * that become slots. Melody bars are gathered apart and joined to the chord bars by index once the
 * whole text is read. Section marks wait in a pending list until the first chord of a bar takes
 * them. The chord and note name readers share one helper for letter and accidental, and can be
 * called without a chart.
 */
#include "style/ChordChart.h"

#include "style/MessageText.h"
#include "style/ChordType.h"

#include <array>
#include <cctype>
#include <charconv>

namespace QVT
{

namespace
{
    struct MarkName
    {
        std::string_view name;
        SectionMark mark;
    };

    // Read in both directions: readMark looks up the mark for a name, sectionMarkName the name for
    // a mark. The spellings are also written out in readMark's error text, so a change here needs
    // one there.
    static constexpr std::array<MarkName, 8> markNames { {
        { "intro", SectionMark::intro },
        { "var1", SectionMark::variation1 },
        { "var2", SectionMark::variation2 },
        { "var3", SectionMark::variation3 },
        { "var4", SectionMark::variation4 },
        { "fill", SectionMark::fill },
        { "break", SectionMark::breakBar },
        { "ending", SectionMark::ending },
    } };

    static constexpr std::string_view melodyPrefix = "melody:";

    /** A letter A to G and an optional sharp or flat; the pitch class, or -1. */
    int readNoteName (std::string_view text, size_t& pos) noexcept
    {
        static constexpr std::array<int, 7> pitchOfLetter { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
        if (pos >= text.size() || text[pos] < 'A' || text[pos] > 'G')
            return -1;

        // On success pos is left just after the note name, which is where callers go on reading;
        // on failure it has not moved.
        auto pitch = pitchOfLetter[(size_t) (text[pos] - 'A')];
        ++pos;
        if (pos < text.size() && (text[pos] == '#' || text[pos] == 'b'))
            pitch += text[pos++] == '#' ? 1 : -1;
        // Folds the two spellings that leave the octave: Cb is 0 - 1 = -1 and becomes 11, B# is 11
        // + 1 = 12 and becomes 0.
        return (pitch + 12) % 12;
    }

    // Starts at type 1 because type 0, major, has an empty suffix; parseChordName's message names
    // that case in words.
    std::string suffixList()
    {
        std::string list;
        for (int type = 1; type < chordTypeCount; ++type)
            list += (type > 1 ? ", " : "") + std::string (chordSuffix (type));
        return list;
    }

    struct Token
    {
        std::string_view text;
        int column = 0;
    };

    // A bar line is a token of its own even without spaces around it: "|C|" gives "|", "C" and "|"
    // at columns 1, 2 and 3. The tokens are views into line, so its text must outlive them.
    std::vector<Token> tokenise (std::string_view line)
    {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < line.size())
        {
            if (std::isspace ((unsigned char) line[i]))
            {
                ++i;
                continue;
            }
            const auto start = i;
            if (line[i] == '|')
                ++i;
            else
                while (i < line.size() && line[i] != '|' && ! std::isspace ((unsigned char) line[i]))
                    ++i;
            tokens.push_back ({ line.substr (start, i - start), (int) start + 1 });
        }
        return tokens;
    }

    // The result is a view into the same characters, which lets readLine work out the indent by
    // subtracting pointers.
    std::string_view trimmed (std::string_view s)
    {
        while (! s.empty() && std::isspace ((unsigned char) s.front()))
            s.remove_prefix (1);
        while (! s.empty() && std::isspace ((unsigned char) s.back()))
            s.remove_suffix (1);
        return s;
    }

    /** Reads the chart line by line; the first error ends the reading. */
    class Parser
    {
    public:
        // Good for one call per Parser, since the result is moved out and the other state is not
        // cleared. Checks that need the whole text come after the loop, each skipped once an error
        // is set.
        ChartParseResult run (std::string_view text)
        {
            int lineNumber = 0;
            while (! error && ! text.empty())
            {
                const auto end = text.find ('\n');
                auto line = text.substr (0, end);
                // A last line without a newline leaves find at npos; the text then becomes empty,
                // which ends the loop.
                text = end == std::string_view::npos ? std::string_view {} : text.substr (end + 1);
                if (! line.empty() && line.back() == '\r')
                    line.remove_suffix (1);
                readLine (line, ++lineNumber);
            }

            // Marks may wait across lines, so only at the end of the text is it certain that no
            // bar will take them.
            if (! error && ! pendingMarks.empty())
                fail (pendingMarkPosition, "a section mark needs a bar after it");
            // Empty text never enters the loop and leaves lineNumber at 0; the max keeps the
            // reported line counted from 1.
            if (! error && result.chart.bars.empty())
                fail ({ std::max (1, lineNumber), 1 }, "the chart has no bars: expected a line such as \"| C | Am | F | G |\"");
            // Melody bar i belongs to chord bar i. With 4 chord bars and 6 melody bars, index 4 is
            // the first one without a partner and gives the position. Fewer melody bars are fine:
            // the remaining chord bars keep an empty melody.
            if (! error && melodyBars.size() > result.chart.bars.size())
                fail (melodyBars[result.chart.bars.size()].melodyPosition, "this melody bar has no chord bar to go with");

            for (size_t i = 0; ! error && i < melodyBars.size(); ++i)
            {
                result.chart.bars[i].melody = std::move (melodyBars[i].melody);
                result.chart.bars[i].melodyPosition = melodyBars[i].melodyPosition;
            }

            result.error = error;
            return std::move (result);
        }

    private:
        void fail (TextPosition where, std::string message)
        {
            // The first error wins, so a later call cannot replace it with one that merely follows
            // from it.
            if (! error)
                error = ChartError { where, std::move (message) };
        }

        void readLine (std::string_view line, int lineNumber)
        {
            if (const auto nul = line.find ('\0'); nul != std::string_view::npos)
                return fail ({ lineNumber, (int) nul + 1 }, "a NUL byte: a chart is plain text");

            // A comment runs from a '#' that starts a word to the end of the
            // line; inside a word it is a sharp ("F#m7", "C#5").
            for (size_t i = 0; i < line.size(); ++i)
                if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
                {
                    line = line.substr (0, i);
                    break;
                }

            const auto content = trimmed (line);
            if (content.empty())
                return;

            // The comment was cut from the end of the line, so its start, and with it every
            // column, is unchanged.
            const auto indent = (int) (content.data() - line.data());
            // Tested before the search for '|', because a melody line holds bar lines too and
            // would otherwise be read as chords.
            if (content.starts_with (melodyPrefix))
            {
                // Added to the token columns to get back to the full line. In "  melody: | C4" the
                // offset is 2 + 7 = 9, the '|' is column 2 of what remains, and 11 is reported.
                const auto offset = indent + (int) melodyPrefix.size();
                readBars (line.substr ((size_t) offset), lineNumber, offset, true);
            }
            else if (content.find ('|') != std::string_view::npos || content.front() == '[')
                readBars (line, lineNumber, 0, false);
            else
                readSetting (content, lineNumber, indent + 1);
        }

        void readSetting (std::string_view content, int lineNumber, int column)
        {
            // Splits at the first colon, so a value may contain further colons.
            const auto colon = content.find (':');
            if (colon == std::string_view::npos)
                return fail ({ lineNumber, column }, "expected a setting \"identifier: value\" or a bar line starting with '|'");
            if (! result.chart.bars.empty())
                return fail ({ lineNumber, column }, "settings go at the top, before the first bar");

            const auto identifier = trimmed (content.substr (0, colon));
            const auto value = trimmed (content.substr (colon + 1));
            if (identifier.empty() || value.empty())
                return fail ({ lineNumber, column }, "expected a setting \"identifier: value\"");
            result.chart.settings.push_back ({ std::string (identifier), std::string (value), { lineNumber, column } });
        }

        // Each '|' closes the bar before it, if there is one, and opens the next. A bar is stored
        // only when closed, and the empty one opened by the last '|' of the line is dropped. Bars
        // do not run on across lines, since open is local to the call.
        void readBars (std::string_view line, int lineNumber, int columnOffset, bool isMelody)
        {
            std::optional<ChartBar> open;

            for (const auto& token : tokenise (line))
            {
                const TextPosition where { lineNumber, token.column + columnOffset };

                if (token.text == "|")
                {
                    // Catches "| C | [fill] | G |" ahead of the general empty bar test, so the
                    // message can point at the mark. It needs an open bar: marks standing before
                    // the first '|' of a line pass and wait for a chord.
                    if (open && ! isMelody && open->chords.empty() && ! pendingMarks.empty())
                        return fail (pendingMarkPosition, "a section mark stands before the first chord of the bar it shapes (\"| C | [fill] G |\") "
                                                          "or at the start of its line, not between bars");
                    if (open && (isMelody ? open->melody.empty() : open->chords.empty()))
                        return fail (open->position, isMelody ? "empty bar: expected at least one note, '.' or 'r'"
                                                              : "empty bar: expected at least one chord or '.'");
                    if (open)
                    {
                        auto& bars = isMelody ? melodyBars : result.chart.bars;
                        // Tested before the push, so either list can reach maxBars but not exceed
                        // it.
                        if (bars.size() >= ChordChart::maxBars)
                            return fail (where, "a chart holds at most " + std::to_string (ChordChart::maxBars) + " bars");
                        bars.push_back (std::move (*open));
                    }
                    open = ChartBar {};
                    open->position = where;
                    open->melodyPosition = where;
                }
                else if (token.text.front() == '[')
                {
                    if (isMelody)
                        return fail (where, "section marks go on the chord lines, not the melody");
                    // By then the first chord has already taken the pending marks, so this one
                    // would slip on to the following bar.
                    if (open && ! open->chords.empty())
                        return fail (where, "a section mark goes before the first chord of its bar");
                    if (! readMark (token.text, where))
                        return;
                }
                else if (! open)
                    return fail (where, "expected '|' before the first bar of the line");
                else if (isMelody ? ! readMelodySlot (*open, token.text, where) : ! readChordSlot (*open, token.text, where))
                    return;
            }

            // Text after the last '|' is an unfinished bar; nothing after it is what a properly
            // closed line leaves.
            if (open && (isMelody ? ! open->melody.empty() : ! open->chords.empty()))
                fail (open->position, "the bar is not closed: expected '|' at the end of the line");
        }

        bool readMark (std::string_view text, TextPosition where)
        {
            // The caller has seen the '['. More than two characters are needed for a name between
            // the brackets, so "[]" falls through to the error, as does "[fill" without its end.
            if (text.size() > 2 && text.back() == ']')
                for (const auto& m : markNames)
                    if (text.substr (1, text.size() - 2) == m.name)
                    {
                        // Several marks may pile up for one bar; errors about them point at the
                        // first.
                        if (pendingMarks.empty())
                            pendingMarkPosition = where;
                        pendingMarks.push_back (m.mark);
                        return true;
                    }

            fail (where, "unknown section mark " + shortenedForMessage (text)
                             + ": expected [intro], [var1], [var2], [var3], [var4], [fill], [break] or [ending]");
            return false;
        }

        bool readChordSlot (ChartBar& bar, std::string_view text, TextPosition where)
        {
            ChordSlot slot;
            slot.text = std::string (text);
            slot.position = where;

            if (text == ".")
            {
                // seenChord lasts for the whole chart, so a bar may begin with '.' and carry on a
                // chord from an earlier bar or line.
                if (! seenChord)
                    return fail (where, "'.' holds the chord before it, and there is none yet: expected a chord name"), false;
                slot.isHold = true;
            }
            else
            {
                const auto parsed = parseChordName (text);
                if (! parsed.chord)
                {
                    // Points inside the name: "C/H" at column 3 fails at offset 2, so the error is
                    // at column 5.
                    fail ({ where.line, where.column + parsed.errorOffset },
                          "cannot read the chord \"" + shortenedForMessage (text) + "\": expected " + parsed.expected);
                    return false;
                }
                slot.chord = *parsed.chord;
                seenChord = true;
            }

            // The first slot of a bar, held or played, takes the waiting marks. The clear is
            // needed because a moved-from vector has no guaranteed content, and leftovers would
            // mark the next bar too.
            if (bar.chords.empty())
            {
                bar.marks = std::move (pendingMarks);
                pendingMarks.clear();
            }
            bar.chords.push_back (std::move (slot));
            return true;
        }

        bool readMelodySlot (ChartBar& bar, std::string_view text, TextPosition where)
        {
            MelodySlot slot;
            slot.position = where;
            // '.' and 'r' are matched before any note name is tried; neither starts with a letter
            // A to G, so they cannot hide a note.
            if (text == ".")
                slot.kind = MelodySlot::hold;
            else if (text == "r")
                slot.kind = MelodySlot::rest;
            else if (const auto note = parseMelodyNote (text))
            {
                slot.kind = MelodySlot::play;
                slot.note = *note;
            }
            else
            {
                fail (where, "cannot read the melody note \"" + shortenedForMessage (text)
                                 + "\": expected a note with its octave (C4 is middle C, also F#5, Bb3), '.' to hold or 'r' to rest");
                return false;
            }
            bar.melody.push_back (slot);
            return true;
        }

        ChartParseResult result;
        std::optional<ChartError> error;
        // Kept apart from the chord bars, so a melody line may stand before or after the chords it
        // goes with.
        std::vector<ChartBar> melodyBars;
        std::vector<SectionMark> pendingMarks;
        TextPosition pendingMarkPosition;
        bool seenChord = false;
    };
}

std::string ChartError::describe() const
{
    return "line " + std::to_string (position.line) + ", column " + std::to_string (position.column) + ": " + message;
}

ChartParseResult parseChordChart (std::string_view text)
{
    return Parser().run (text);
}

ChordNameResult parseChordName (std::string_view name)
{
    ChordNameResult result;
    size_t pos = 0;
    const auto root = readNoteName (name, pos);
    if (root < 0)
    {
        result.expected = "a root note A to G, with # or b after it for sharp or flat";
        return result;
    }

    // Longest suffix first, so that "m7b5" is not read as "m7" followed by junk.
    int type = -1;
    size_t suffixLength = 0;
    const auto rest = name.substr (pos);
    for (int t = 0; t < chordTypeCount; ++t)
    {
        const auto suffix = chordSuffix (t);
        // A suffix counts only if the name ends after it or a '/' follows. In "m7b5" the suffix
        // "m7" is refused because a 'b' comes next, while "m7/G" accepts it.
        const auto endsThere = rest.size() == suffix.size() || (rest.size() > suffix.size() && rest[suffix.size()] == '/');
        if (rest.starts_with (suffix) && endsThere && (type < 0 || suffix.size() > suffixLength))
        {
            type = t;
            suffixLength = suffix.size();
        }
    }

    // Nothing matched after a valid root, so the offset is that of the first character behind the
    // root: 1 for "Cxyz", 2 for "C#xyz".
    if (type < 0)
    {
        result.errorOffset = (int) pos;
        result.expected = "nothing (major) or one of the chord types " + suffixList() + ", then optionally / and a bass note";
        return result;
    }

    pos += suffixLength;
    // Without a slash the bass is the root, which chordText takes as no separate bass.
    auto bass = root;
    // Whatever remains here starts with '/', because the suffix was accepted only at the end or
    // before a slash.
    if (pos < name.size())
    {
        ++pos; // the '/'
        const auto bassStart = pos;
        bass = readNoteName (name, pos);
        // "C/" and "C/H" fail at the missing bass note, offset 2; "C/Ex" fails at the leftover
        // 'x', offset 3.
        if (bass < 0 || pos != name.size())
        {
            result.errorOffset = (int) (bass < 0 ? bassStart : pos);
            result.expected = bass < 0 ? "a bass note A to G after '/'" : "the end of the chord after its bass note";
            return result;
        }
    }

    result.chord = Chord { root, type, bass };
    return result;
}

std::optional<int> parseMelodyNote (std::string_view name)
{
    size_t pos = 0;
    const auto pitchClass = readNoteName (name, pos);
    // A bare note name such as "F#" is refused, as the octave is required.
    if (pitchClass < 0 || pos == name.size())
        return std::nullopt;

    int octave = 0;
    const auto* first = name.data() + pos;
    const auto* last = name.data() + name.size();
    const auto [end, failure] = std::from_chars (first, last, octave);
    // from_chars stops at the first character that is no digit, so end must equal last or "C4x"
    // would pass. It accepts a minus sign, which octave -1 needs: C-1 is note 0.
    if (failure != std::errc() || end != last || octave < -1 || octave > 9)
        return std::nullopt;

    // The octave belongs to the letter: B#3 is C4 and Cb4 is B3.
    const auto accidental = pos == 2 ? (name[1] == '#' ? 1 : -1) : 0;
    // Undoes the fold of readNoteName to get the plain letter. For B#3 the class 0 gives letter
    // 11, and 4 * 12 + 11 + 1 = 60; for Cb4 the class 11 gives letter 0, and 60 + 0 - 1 = 59.
    const auto letterPitch = (pitchClass - accidental + 12) % 12;
    const auto note = (octave + 1) * 12 + letterPitch + accidental;
    // The octave range alone is not enough: G9 is 127 but G#9 is 128, and Cb-1 is -1.
    if (note < 0 || note > 127)
        return std::nullopt;
    return note;
}

std::string_view sectionMarkName (SectionMark mark) noexcept
{
    // The returned view refers to a string literal and stays valid; a value that is not in the
    // table gives an empty view.
    for (const auto& m : markNames)
        if (m.mark == mark)
            return m.name;
    return {};
}

} // namespace QVT
