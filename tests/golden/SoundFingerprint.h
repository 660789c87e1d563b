#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace QVT::Testing
{

/** A few numbers that sum up how a rendered sound is spread over time and
    frequency: small enough to read in a golden file and to review in a diff,
    detailed enough that a sound which changes audibly changes them.

    Levels are in dB, 0 dB being the level of a full-scale sine: a window's
    peak is its largest magnitude, a band's level its mean power within the
    band. Anything quieter than floorDb reads as floorDb, so that silence
    gives the same number every time. */
struct SoundFingerprint
{
    static constexpr int numBands = 10;
    static constexpr double lowestBandHz = 31.25; // centres an octave apart, up to 16 kHz
    static constexpr double floorDb = -100.0;

    /** A stretch of the render, in milliseconds from its first sample. */
    struct Span
    {
        int startMs = 0;
        int endMs = 0;
    };

    struct Window
    {
        Span span;
        double peakDb = floorDb;
        std::array<double, numBands> bandDb {};
    };

    double peakDb = floorDb;
    double pitchHz = 0.0; // 0 when the pitch window is silent
    std::vector<Window> windows;

    double loudestBandDb() const noexcept;
};

/** How far a measurement may stray from the golden one and still match. */
struct FingerprintTolerance
{
    double levelDb = 0.0;
    double quietLevelDb = 0.0;
    double quietBelowLoudestDb = 0.0; // levels this far under the item's loudest are quiet
    double quietBelowDb = 0.0;        // and so is every level under this
    double pitchCents = 0.0;
};

/** The fingerprint of a mono signal: one Window per span, and the pitch as
    the frequency of the strongest spectral peak within pitchSpan. Spans
    reaching past the signal are cut at its end. */
SoundFingerprint measureFingerprint (const std::vector<float>& signal, double sampleRate,
                                     const std::vector<SoundFingerprint::Span>& spans,
                                     SoundFingerprint::Span pitchSpan);

/** The golden text: a heading holding the description, the peak and the
    pitch, a comment naming the columns, and a row per window. */
std::vector<std::string> fingerprintLines (const std::string& description, const SoundFingerprint& fingerprint);

struct DescribedFingerprint
{
    std::string description;
    SoundFingerprint fingerprint;
};

/** Reads back what fingerprintLines wrote, its comments already left out;
    nothing when a line does not read. */
std::optional<DescribedFingerprint> parseFingerprintLines (const std::vector<std::string>& lines);

/** Every number of the measurement outside the tolerance of the golden one,
    a line each, naming the window and the band; empty when they match. */
std::string fingerprintDifferences (const SoundFingerprint& golden, const SoundFingerprint& measured,
                                    const FingerprintTolerance& tolerance);

} // namespace QVT::Testing
