// What the band plays, note for note, against the golden listings under
// tests/golden: every rhythm in every section with its own parts, and every
// bass and chord pattern over a four-four and a three-four rhythm. A listing
// that changes means the music changed; see GoldenFile.h for how to update.

#include "golden/BandRecording.h"
#include "golden/GoldenFile.h"
#include "style/StyleLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace
{
using namespace QVT::Testing;

/** A section and the chart that plays it. Each chart is a few bars of a
    short progression, with the chords changing within and between bars, so
    the lines are heard following them; the tail after the last bar holds
    the notes' ends. */
struct SectionChart
{
    const char* key;
    const char* chart;
};

static constexpr SectionChart sectionCharts[] {
    { "intro", "[intro] | C | Am7 |\n| F G7 |\n" },
    { "var1", "[var1] | C Am7 | F G7 |\n" },
    { "var2", "[var2] | C Am7 | F G7 |\n" },
    { "var3", "[var3] | C Am7 | F G7 |\n" },
    { "var4", "[var4] | C Am7 | F G7 |\n" },
    { "fill-a", "| C |\n[fill] | Am7 |\n| F G7 |\n" },
    { "fill-b", "[var3] | C |\n[fill] | Am7 |\n| F G7 |\n" },
    { "break", "| C |\n[break] | Am7 |\n| F G7 |\n" },
    { "ending", "| C |\n[ending] | F G7 |\n| C |\n" },
};

std::string slugOf (std::string_view name)
{
    std::string slug;
    for (const auto c : name)
    {
        if (std::isalnum ((unsigned char) c))
            slug += (char) std::tolower ((unsigned char) c);
        else if (! slug.empty() && slug.back() != '-')
            slug += '-';
    }
    while (! slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug;
}

std::string rhythmName (int rhythm)
{
    return std::string (QVT::StyleLibrary::rhythmAt (rhythm).name);
}

void expectListing (const std::string& chart, const std::filesystem::path& file, const std::string& key, const ListingFilter& filter)
{
    const auto recording = recordChart (chart);
    ASSERT_TRUE (recording.problem.empty()) << recording.problem << "\n" << chart;
    ASSERT_EQ (recording.droppedEvents, 0u);

    const auto listing = listPerformance (recording.events, filter);
    ASSERT_FALSE (listing.empty());
    const auto difference = Golden::compareOrUpdate (file, key, listing);
    EXPECT_TRUE (difference.empty()) << difference;
}

//==============================================================================
struct SectionCase
{
    int rhythm;
    size_t section;
};

void PrintTo (const SectionCase& c, std::ostream* os) { *os << rhythmName (c.rhythm) << ", " << sectionCharts[c.section].key; }

class BandGolden : public ::testing::TestWithParam<SectionCase> {};

TEST_P (BandGolden, EverySectionOfEveryRhythmPlaysItsListing)
{
    const auto& c = GetParam();
    const auto name = rhythmName (c.rhythm);
    const auto& section = sectionCharts[c.section];
    SCOPED_TRACE (name + ", " + section.key);

    expectListing ("rhythm: " + name + "\n" + section.chart, Golden::pathOf ("sections/" + slugOf (name) + ".txt"), section.key, {});
}

std::vector<SectionCase> everySection()
{
    std::vector<SectionCase> cases;
    for (int rhythm = 0; rhythm < QVT::StyleLibrary::numRhythms; ++rhythm)
        for (size_t section = 0; section < std::size (sectionCharts); ++section)
            cases.push_back ({ rhythm, section });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Sections, BandGolden, ::testing::ValuesIn (everySection()),
                          [] (const auto& testInfo) {
                              auto slug = slugOf (rhythmName (testInfo.param.rhythm)) + "_" + sectionCharts[testInfo.param.section].key;
                              std::replace (slug.begin(), slug.end(), '-', '_');
                              return slug;
                          });

//==============================================================================
struct PatternCase
{
    bool isBass;
    int pattern;
    const char* rhythm;
};

void PrintTo (const PatternCase& c, std::ostream* os) { *os << (c.isBass ? "bass " : "chord ") << c.pattern << " on " << c.rhythm; }

class PatternGolden : public ::testing::TestWithParam<PatternCase> {};

TEST_P (PatternGolden, EveryPatternPlaysItsListingOverFourFourAndThreeFour)
{
    const auto& c = GetParam();
    const auto key = std::string (c.rhythm) + " / " + std::to_string (c.pattern);
    SCOPED_TRACE (key);

    // The second bar's lines too, in case a pattern's lane spans two bars.
    const auto chart = std::string ("rhythm: ") + c.rhythm + "\n" + (c.isBass ? "bassPattern: " : "chordPattern: ") + std::to_string (c.pattern)
                       + "\n[var1] | C Am7 | F G7 |\n[var2] | Dm7 | G7/B C |\n";

    ListingFilter filter;
    filter.drums = filter.solo = false;
    filter.bass = c.isBass;
    filter.chords = ! c.isBass;
    expectListing (chart, Golden::pathOf (c.isBass ? "patterns/bass.txt" : "patterns/chords.txt"), key, filter);
}

std::vector<PatternCase> everyPattern()
{
    std::vector<PatternCase> cases;
    for (const auto isBass : { true, false })
        for (const auto* rhythm : { "8 Beat", "Waltz" })
            for (int pattern = 0; pattern < 8; ++pattern)
                cases.push_back ({ isBass, pattern, rhythm });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Patterns, PatternGolden, ::testing::ValuesIn (everyPattern()),
                          [] (const auto& testInfo) {
                              auto name = std::string (testInfo.param.isBass ? "bass" : "chord") + std::to_string (testInfo.param.pattern) + "_"
                                          + slugOf (testInfo.param.rhythm);
                              std::replace (name.begin(), name.end(), '-', '_');
                              return name;
                          });

} // namespace
