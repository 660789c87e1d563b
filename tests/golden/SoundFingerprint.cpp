#include "golden/SoundFingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace QVT::Testing
{

namespace
{
    using Span = SoundFingerprint::Span;

    static constexpr double twoPi = 6.283185307179586;
    static constexpr double floorDb = SoundFingerprint::floorDb;

    size_t nextPowerOfTwo (size_t n)
    {
        size_t power = 1;

        while (power < n)
            power <<= 1;

        return power;
    }

    /** e^(-2 pi i k / n) for k below n / 2, each from its own sine and
        cosine rather than by repeated rotation, so that the error does not
        grow with the size. */
    struct Twiddles
    {
        std::vector<double> re, im;

        explicit Twiddles (size_t n) : re (n / 2), im (n / 2)
        {
            for (size_t k = 0; k < n / 2; ++k)
            {
                re[k] = std::cos (twoPi * (double) k / (double) n);
                im[k] = -std::sin (twoPi * (double) k / (double) n);
            }
        }
    };

    /** In-place radix-2 transform of a power-of-two size; the twiddles are
        those of a transform step times as long. Raw pointers rather than
        the vectors' checked and, without optimisation, called operator[]:
        the sanitizer build spends most of the fingerprinting in here. */
    void transformInPlace (std::vector<double>& reals, std::vector<double>& imaginaries, const Twiddles& twiddles, size_t step)
    {
        const auto n = reals.size();
        auto* re = reals.data();
        auto* im = imaginaries.data();
        const auto* twiddleRe = twiddles.re.data();
        const auto* twiddleIm = twiddles.im.data();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
            {
                const auto r = re[i], m = im[i];
                re[i] = re[j];
                im[i] = im[j];
                re[j] = r;
                im[j] = m;
            }
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto half = length / 2;
            const auto stride = step * (n / length);

            for (size_t start = 0; start < n; start += length)
            {
                auto* aRe = re + start;
                auto* aIm = im + start;
                auto* bRe = aRe + half;
                auto* bIm = aIm + half;

                for (size_t k = 0; k < half; ++k)
                {
                    const auto wr = twiddleRe[k * stride];
                    const auto wi = twiddleIm[k * stride];
                    const auto tr = bRe[k] * wr - bIm[k] * wi;
                    const auto ti = bRe[k] * wi + bIm[k] * wr;
                    bRe[k] = aRe[k] - tr;
                    bIm[k] = aIm[k] - ti;
                    aRe[k] += tr;
                    aIm[k] += ti;
                }
            }
        }
    }

    /** |X[k]|^2 for k = 0 .. n / 2 of real samples, n a power of two of at
        least 4: the even samples go in as the real parts and the odd ones
        as the imaginary parts of a transform half as long, whose halves are
        then taken apart again. */
    std::vector<double> realPowerSpectrum (const std::vector<double>& x)
    {
        const auto n = x.size();
        const auto m = n / 2;
        std::vector<double> re (m), im (m);

        for (size_t j = 0; j < m; ++j)
        {
            re[j] = x[2 * j];
            im[j] = x[2 * j + 1];
        }

        const Twiddles twiddles (n);
        transformInPlace (re, im, twiddles, 2);

        std::vector<double> power (m + 1);

        for (size_t k = 0; k <= m; ++k)
        {
            const auto here = k % m;
            const auto mirror = (m - k) % m;
            // The transforms of the even and of the odd samples.
            const auto evenRe = 0.5 * (re[here] + re[mirror]);
            const auto evenIm = 0.5 * (im[here] - im[mirror]);
            const auto oddRe = 0.5 * (im[here] + im[mirror]);
            const auto oddIm = -0.5 * (re[here] - re[mirror]);
            const auto wr = k < m ? twiddles.re[k] : -1.0;
            const auto wi = k < m ? twiddles.im[k] : 0.0;
            const auto xr = evenRe + wr * oddRe - wi * oddIm;
            const auto xi = evenIm + wr * oddIm + wi * oddRe;
            power[k] = xr * xr + xi * xi;
        }

        return power;
    }

    /** Flat in the middle with raised-cosine ends, each taking half of
        taperFraction of the stretch; 1 makes it a raised cosine all through. */
    double taperedWindow (size_t index, size_t count, double taperFraction)
    {
        const auto x = ((double) index + 0.5) / (double) count;
        const auto edge = 0.5 * taperFraction;
        const auto fromEnd = std::min (x, 1.0 - x);
        return fromEnd < edge ? 0.5 - 0.5 * std::cos (0.5 * twoPi * fromEnd / edge) : 1.0;
    }

    /** The one-sided spectrum of a windowed stretch, zero-padded to size
        bins, scaled so that summing it over a band gives the band's mean
        power in the stretch (a sine of amplitude A sums to A^2 / 2). */
    std::vector<double> powerSpectrum (const float* samples, size_t count, size_t size, double taperFraction)
    {
        std::vector<double> x (std::max (size, (size_t) 4), 0.0);
        double windowEnergy = 0.0;

        for (size_t i = 0; i < count; ++i)
        {
            const auto w = taperedWindow (i, count, taperFraction);
            x[i] = w * (double) samples[i];
            windowEnergy += w * w;
        }

        auto power = realPowerSpectrum (x);

        for (size_t k = 0; k < power.size(); ++k)
        {
            // Both halves of the two-sided spectrum count, apart from 0 and half the rate.
            const auto sides = k == 0 || k + 1 == power.size() ? 1.0 : 2.0;
            power[k] *= sides / ((double) x.size() * windowEnergy);
        }

        return power;
    }

    double floored (double db)
    {
        return std::isfinite (db) ? std::max (db, floorDb) : floorDb;
    }

    /** Mean power as dB against a full-scale sine. */
    double powerDb (double power)
    {
        return power > 0.0 ? floored (10.0 * std::log10 (power / 0.5)) : floorDb;
    }

    struct Stretch
    {
        const float* samples = nullptr;
        size_t count = 0;
    };

    Stretch stretchOf (const std::vector<float>& signal, double sampleRate, Span span)
    {
        const auto sampleAt = [&] (int ms)
        { return std::min (signal.size(), (size_t) std::max (0.0, std::round ((double) ms * sampleRate / 1000.0))); };

        const auto start = sampleAt (span.startMs);
        const auto end = std::max (start, sampleAt (span.endMs));
        return { signal.data() + start, end - start };
    }

    double peakDbOf (Stretch stretch)
    {
        float peak = 0.0f;

        for (size_t i = 0; i < stretch.count; ++i)
            peak = std::max (peak, std::abs (stretch.samples[i]));

        return peak > 0.0f ? floored (20.0 * std::log10 ((double) peak)) : floorDb;
    }

    SoundFingerprint::Window measureWindow (Stretch stretch, double sampleRate, Span span)
    {
        SoundFingerprint::Window window;
        window.span = span;
        window.bandDb.fill (floorDb);

        if (stretch.count == 0)
            return window;

        window.peakDb = peakDbOf (stretch);

        // The bands are to hold the whole window, its first milliseconds
        // too: an attack or the start of a release is what the onset and
        // release windows are there for, and a raised cosine all through
        // would all but leave it out. Short tapers keep the leakage from the ends down.
        static constexpr double bandTaperFraction = 0.2;

        const auto power = powerSpectrum (stretch.samples, stretch.count, nextPowerOfTwo (stretch.count), bandTaperFraction);
        const auto binHz = 0.5 * sampleRate / (double) (power.size() - 1);
        const auto firstBinAbove = [&] (double hz) { return std::min (power.size(), (size_t) std::ceil (hz / binHz)); };
        const auto lowestEdgeHz = SoundFingerprint::lowestBandHz / std::sqrt (2.0);

        for (int band = 0; band < SoundFingerprint::numBands; ++band)
        {
            const auto lowHz = lowestEdgeHz * std::exp2 (band);
            // The top band takes everything up to half the sample rate.
            const auto isTop = band == SoundFingerprint::numBands - 1;
            const auto end = isTop ? power.size() : firstBinAbove (2.0 * lowHz);
            double bandPower = 0.0;

            for (auto k = std::max ((size_t) 1, firstBinAbove (lowHz)); k < end; ++k)
                bandPower += power[k];

            window.bandDb[(size_t) band] = powerDb (bandPower);
        }

        return window;
    }

    double strongestPeakHz (Stretch stretch, double sampleRate)
    {
        // Padding to four times the stretch's power of two puts the peak's
        // bins close enough together that the parabola through the top
        // three finds its frequency to well under a cent.
        static constexpr size_t zeroPadding = 4;
        static constexpr double lowestPitchHz = 20.0;
        static constexpr double highestPitchHz = 20000.0;
        static constexpr double raisedCosineTaperFraction = 1.0;

        if (stretch.count < 2)
            return 0.0;

        const auto size = nextPowerOfTwo (stretch.count) * zeroPadding;
        const auto power = powerSpectrum (stretch.samples, stretch.count, size, raisedCosineTaperFraction);
        const auto binHz = sampleRate / (double) size;
        const auto first = std::max ((size_t) 1, (size_t) std::ceil (lowestPitchHz / binHz));
        const auto last = std::min (power.size() - 2, (size_t) std::floor (highestPitchHz / binHz));

        if (first > last)
            return 0.0;

        auto best = first;
        double total = 0.0;

        for (auto k = first; k <= last; ++k)
        {
            total += power[k];

            if (power[k] > power[best])
                best = k;
        }

        // A single bin of a noisy sound lies far under the sound's level, so
        // only silence as a whole means there is no pitch.
        if (powerDb (total) <= floorDb)
            return 0.0;

        // A parabola through the log magnitudes fits the raised cosine's main lobe closely.
        const auto logOf = [] (double p) { return std::log (std::max (p, 1.0e-300)); };
        const auto below = logOf (power[best - 1]);
        const auto at = logOf (power[best]);
        const auto above = logOf (power[best + 1]);
        const auto curvature = below - 2.0 * at + above;
        const auto offset = curvature < 0.0 ? 0.5 * (below - above) / curvature : 0.0;
        return ((double) best + std::clamp (offset, -0.5, 0.5)) * binHz;
    }

    std::string bandName (int band)
    {
        const auto hz = SoundFingerprint::lowestBandHz * std::exp2 (band);
        return hz < 1000.0 ? std::to_string ((int) std::round (hz)) + "Hz"
                           : std::to_string ((int) std::round (hz / 1000.0)) + "kHz";
    }

    std::string spanName (Span span)
    {
        return std::to_string (span.startMs) + "-" + std::to_string (span.endMs) + " ms";
    }

    std::string withTwoDecimals (double value, int width = 0)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%*.2f", width, value);
        return text;
    }

    // The heading ends in these, the description being all before them.
    static constexpr const char* peakLabel = "  peak ";
    static constexpr int columnWidth = 8;
    static constexpr int spanWidth = 12;

    std::string padded (std::string text, int width)
    {
        text.resize (std::max (text.size(), (size_t) width), ' ');
        return text;
    }

    std::optional<double> readNumber (const char*& cursor)
    {
        char* end = nullptr;
        const auto value = std::strtod (cursor, &end);

        if (end == cursor)
            return std::nullopt;

        cursor = end;
        return value;
    }

    bool onlySpacesLeft (const char* cursor)
    {
        while (*cursor == ' ')
            ++cursor;

        return *cursor == '\0';
    }

    struct DifferenceReport
    {
        const FingerprintTolerance& tolerance;
        std::ostringstream lines;

        void level (const std::string& where, double golden, double measured, double reference)
        {
            const auto isQuiet = golden < std::max (tolerance.quietBelowDb, reference - tolerance.quietBelowLoudestDb);
            const auto allowed = isQuiet ? tolerance.quietLevelDb : tolerance.levelDb;
            const auto difference = measured - golden;

            if (std::abs (difference) <= allowed)
                return;

            lines << where << ": golden " << withTwoDecimals (golden) << " dB, measured " << withTwoDecimals (measured)
                  << " dB (" << (difference > 0.0 ? "+" : "") << withTwoDecimals (difference) << ", allowed "
                  << withTwoDecimals (allowed) << (isQuiet ? " for a quiet level" : "") << ")\n";
        }

        void pitch (double golden, double measured)
        {
            if (golden <= 0.0 || measured <= 0.0)
            {
                if (golden != measured)
                    lines << "pitch: golden " << withTwoDecimals (golden) << " Hz, measured " << withTwoDecimals (measured) << " Hz\n";

                return;
            }

            const auto cents = 1200.0 * std::log2 (measured / golden);

            if (std::abs (cents) > tolerance.pitchCents)
                lines << "pitch: golden " << withTwoDecimals (golden) << " Hz, measured " << withTwoDecimals (measured) << " Hz ("
                      << (cents > 0.0 ? "+" : "") << withTwoDecimals (cents) << " cents, allowed "
                      << withTwoDecimals (tolerance.pitchCents) << ")\n";
        }
    };
} // namespace

double SoundFingerprint::loudestBandDb() const noexcept
{
    auto loudest = floorDb;

    for (const auto& window : windows)
        for (const auto level : window.bandDb)
            loudest = std::max (loudest, level);

    return loudest;
}

SoundFingerprint measureFingerprint (const std::vector<float>& signal, double sampleRate, const std::vector<Span>& spans,
                                     Span pitchSpan)
{
    SoundFingerprint fingerprint;

    for (const auto span : spans)
        fingerprint.windows.push_back (measureWindow (stretchOf (signal, sampleRate, span), sampleRate, span));

    fingerprint.peakDb = peakDbOf ({ signal.data(), signal.size() });
    fingerprint.pitchHz = strongestPeakHz (stretchOf (signal, sampleRate, pitchSpan), sampleRate);
    return fingerprint;
}

std::vector<std::string> fingerprintLines (const std::string& description, const SoundFingerprint& fingerprint)
{
    std::vector<std::string> lines;
    lines.push_back (description + peakLabel + withTwoDecimals (fingerprint.peakDb) + " dB  pitch "
                     + withTwoDecimals (fingerprint.pitchHz) + " Hz");

    auto columns = padded ("#", spanWidth);
    columns += padded ("", columnWidth - 4) + "peak";

    for (int band = 0; band < SoundFingerprint::numBands; ++band)
    {
        const auto name = bandName (band);
        columns += padded ("", columnWidth - (int) name.size()) + name;
    }

    lines.push_back (columns);

    for (const auto& window : fingerprint.windows)
    {
        auto row = padded (spanName (window.span), spanWidth) + withTwoDecimals (window.peakDb, columnWidth);

        for (const auto level : window.bandDb)
            row += withTwoDecimals (level, columnWidth);

        lines.push_back (row);
    }

    return lines;
}

std::optional<DescribedFingerprint> parseFingerprintLines (const std::vector<std::string>& lines)
{
    if (lines.empty())
        return std::nullopt;

    DescribedFingerprint parsed;
    const auto& heading = lines.front();
    const auto labelAt = heading.rfind (peakLabel);

    if (labelAt == std::string::npos)
        return std::nullopt;

    parsed.description = heading.substr (0, labelAt);
    auto& fingerprint = parsed.fingerprint;
    int used = 0;

    if (std::sscanf (heading.c_str() + labelAt, " peak %lf dB pitch %lf Hz%n", &fingerprint.peakDb, &fingerprint.pitchHz, &used) != 2
        || ! onlySpacesLeft (heading.c_str() + labelAt + used))
        return std::nullopt;

    for (auto line = lines.begin() + 1; line != lines.end(); ++line)
    {
        SoundFingerprint::Window window;

        if (std::sscanf (line->c_str(), " %d-%d ms%n", &window.span.startMs, &window.span.endMs, &used) != 2)
            return std::nullopt;

        const auto* cursor = line->c_str() + used;
        const auto peak = readNumber (cursor);

        if (! peak)
            return std::nullopt;

        window.peakDb = *peak;

        for (auto& level : window.bandDb)
        {
            const auto value = readNumber (cursor);

            if (! value)
                return std::nullopt;

            level = *value;
        }

        if (! onlySpacesLeft (cursor))
            return std::nullopt;

        fingerprint.windows.push_back (window);
    }

    return parsed;
}

std::string fingerprintDifferences (const SoundFingerprint& golden, const SoundFingerprint& measured,
                                    const FingerprintTolerance& tolerance)
{
    DifferenceReport report { tolerance, {} };
    report.level ("peak", golden.peakDb, measured.peakDb, golden.peakDb);
    report.pitch (golden.pitchHz, measured.pitchHz);

    if (golden.windows.size() != measured.windows.size())
    {
        report.lines << "windows: golden " << golden.windows.size() << ", measured " << measured.windows.size() << "\n";
        return report.lines.str();
    }

    const auto loudestBand = golden.loudestBandDb();

    for (size_t w = 0; w < golden.windows.size(); ++w)
    {
        const auto& was = golden.windows[w];
        const auto& now = measured.windows[w];
        const auto where = spanName (was.span);

        if (was.span.startMs != now.span.startMs || was.span.endMs != now.span.endMs)
        {
            report.lines << "window " << w + 1 << ": golden " << where << ", measured " << spanName (now.span) << "\n";
            continue;
        }

        report.level (where + " peak", was.peakDb, now.peakDb, golden.peakDb);

        for (size_t b = 0; b < was.bandDb.size(); ++b)
            report.level (where + " " + bandName ((int) b), was.bandDb[b], now.bandDb[b], loudestBand);
    }

    return report.lines.str();
}

} // namespace QVT::Testing
