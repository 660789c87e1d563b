/*
 * Turns a command line into a finished render: it reads the options, plans a chart or MIDI file on
 * a processor of its own, drives that processor through the plan, and writes the mix with any
 * stems and MIDI export. Control passes from runRenderCommand through readOptions to Render::run,
 * where setUp applies state, song and command-line settings in that order, so that a later one
 * wins. Audio goes into temporary files that take their names only when all of them are whole. A
 * failure is handed up as optional text holding the message, and becomes an exit code in run or
 * runRenderCommand.
 */
#include "RenderCommand.h"

#include "ChartScheduler.h"
#include "ChordChart.h"
#include "CountIn.h"
#include "MidiFileInput.h"
#include "OfflineRenderer.h"
#include "OutputFile.h"
#include "ParameterText.h"
#include "PerformanceCapture.h"
#include "PerformanceMidi.h"
#include "RenderProgress.h"
#include "processor/QuorviToneProcessor.h"
#include "style/StyleLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>

namespace QVT::Render
{

namespace
{
    // What a render takes at the most: no song needs more, and nothing the
    // renderer is handed by mistake (a device, a huge file) runs for hours.
    static constexpr int64_t largestInputBytes = 16 * 1024 * 1024;
    static constexpr double longestSongSeconds = 4.0 * 3600.0;
    static constexpr size_t mostTimedBlocks = 4'000'000; // --block-stats keeps two numbers a block

    static constexpr const char* usage =
        "usage: quorvi-tone-render [options] <input.chart | input.mid> <output.wav>\n"
        "  --rate <Hz>            sample rate (default 48000)\n"
        "  --block <samples>      processBlock size (default 512)\n"
        "  --bits <16|24|32>      WAV sample format, 32 is float (default 24)\n"
        "  --set <id>=<value>     set a parameter, e.g. --set tempo=132 --set harmony=2 (repeatable)\n"
        "  --state <file>         load a state saved by the instrument first\n"
        "  --tail <bars>          bars rendered after the chart or file ends (default 1)\n"
        "  --export-midi <file>   also write the notes the instrument played as a MIDI file\n"
        "  --stems <dir>          also write drums, bass, chords and solo apart, as WAV files in dir\n"
        "  --count-in <bars>      bars of clicks before the song, 0 to 16 (default 0)\n"
        "  --block-stats          report the time processBlock took, against the block's period\n"
        "                         (each block's fastest of three renders)\n"
        "  --quiet                no progress line (it is drawn only on a terminal)\n";

    struct Options
    {
        // A file option that was not given stays an empty juce::File. Its empty full path is what
        // run and setUp test to see whether the option is in use.
        juce::File input, output, state, exportMidi, stems;
        double sampleRate = 48000.0;
        int blockSamples = 512;
        int bitsPerSample = 24;
        int tailBars = 1;
        int countInBars = 0;
        bool blockStats = false;
        bool quiet = false;
        std::vector<std::pair<std::string, std::string>> settings;
    };

    juce::File fileFromArgument (const std::string& path)
    {
        // getChildFile returns an absolute path as it stands and resolves a relative one against
        // the working directory, so both forms work here.
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    }

    std::optional<long> readWhole (const std::string& text)
    {
        // strtol stops at the first character that is no digit, so the text is a number only if
        // the stop is at its very end: "48000" passes, "48k" and "" do not. A number too large for
        // long comes back as the largest long, which the caller's range then refuses.
        char* end = nullptr;
        const auto value = std::strtol (text.c_str(), &end, 10);
        if (text.empty() || end != text.c_str() + text.size())
            return std::nullopt;
        return value;
    }

    /** Gives the options, or what is wrong with the command line. */
    std::optional<std::string> readOptions (const std::vector<std::string>& args, Options& options)
    {
        std::vector<std::string> positional;
        for (size_t i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            const auto takesValue = arg == "--rate" || arg == "--block" || arg == "--bits" || arg == "--set"
                                    || arg == "--state" || arg == "--tail" || arg == "--export-midi" || arg == "--stems"
                                    || arg == "--count-in";
            // Checked before the value is taken, because the next line steps i past it without
            // looking at the size again.
            if (takesValue && i + 1 >= args.size())
                return arg + " needs a value";
            // The argument after such an option is its value whatever it looks like: in "--rate
            // --quiet" the second word is read as the rate and refused as no number, not taken as
            // an option.
            const auto value = takesValue ? args[++i] : std::string();

            // Writes to the target only when the number is in range, so a refused value leaves the
            // default in place. The narrowing to int cannot lose anything, as the ranges passed
            // below all fit.
            const auto whole = [&] (long low, long high, int& target) -> std::optional<std::string>
            {
                const auto n = readWhole (value);
                if (! n || *n < low || *n > high)
                    return arg + " expects a whole number from " + std::to_string (low) + " to " + std::to_string (high) + ", not \"" + value + "\"";
                target = (int) *n;
                return std::nullopt;
            };

            std::optional<std::string> problem;
            int number = 0;
            if (arg == "--rate")
            {
                // The rate is a double in the options, so it is read through an int first. After a
                // refusal number is still 0 and is copied all the same, but the check at the end
                // of this pass returns before anything uses it.
                problem = whole (8000, 384000, number);
                options.sampleRate = number;
            }
            else if (arg == "--block")
                problem = whole (1, 65536, options.blockSamples);
            else if (arg == "--bits")
            {
                // The range alone would let 20 through, so the three sizes are checked one by one
                // afterwards, and only if the range has not already reported a problem.
                problem = whole (16, 32, options.bitsPerSample);
                if (! problem && options.bitsPerSample != 16 && options.bitsPerSample != 24 && options.bitsPerSample != 32)
                    problem = "--bits expects 16, 24 or 32";
            }
            else if (arg == "--tail")
                problem = whole (0, 64, options.tailBars);
            else if (arg == "--count-in")
                problem = whole (0, 16, options.countInBars);
            else if (arg == "--stems")
            {
                // Refused here because an empty path resolved against the working directory gives
                // that directory, which would look like a folder the user had chosen.
                if (value.empty())
                    return "--stems expects a folder";
                options.stems = fileFromArgument (value);
            }
            else if (arg == "--set")
            {
                // Only the first equals sign divides, so a value may contain more of them: "a=b=c"
                // gives the identifier "a" and the value "b=c". An empty value is passed on for
                // the parameter to judge.
                const auto equals = value.find ('=');
                if (equals == std::string::npos || equals == 0)
                    return "--set expects identifier=value, not \"" + value + "\"";
                // Kept as a list in the order given, repeats included, because
                // applyCommandLineSettings applies them one after the other.
                options.settings.emplace_back (value.substr (0, equals), value.substr (equals + 1));
            }
            else if (arg == "--state")
                options.state = fileFromArgument (value);
            else if (arg == "--export-midi")
                options.exportMidi = fileFromArgument (value);
            else if (arg == "--block-stats")
                options.blockStats = true;
            else if (arg == "--quiet")
                options.quiet = true;
            else if (arg.starts_with ("--"))
                return "unknown option " + arg;
            else
                positional.push_back (arg);

            // Every pass ends here, so the first bad option is the one reported and no later
            // argument is read.
            if (problem)
                return problem;
        }

        if (positional.size() != 2)
            return "expected an input and an output file";
        options.input = fileFromArgument (positional[0]);
        options.output = fileFromArgument (positional[1]);
        if (! options.input.existsAsFile())
            return "cannot find the input " + options.input.getFullPathName().toStdString();
        // existsAsFile only rules out a folder, so a device or pipe gets past it. This has to come
        // before the size check, since the size of such a thing says nothing about how much a read
        // would deliver.
        if (! std::filesystem::is_regular_file (options.input.getFullPathName().toStdString()))
            return "the input " + options.input.getFullPathName().toStdString() + " is not a regular file (a device or a pipe)";
        if (options.input.getSize() > largestInputBytes)
            return "the input " + options.input.getFullPathName().toStdString() + " is larger than any song (" + std::to_string (largestInputBytes / (1024 * 1024)) + " MB at most)";
        return std::nullopt;
    }

    std::optional<std::string> loadState (QuorviToneProcessor& processor, const juce::File& file)
    {
        // Far larger than any song with every edit and a full loop.
        static constexpr int64_t largestStateBytes = 16 * 1024 * 1024;

        const auto path = file.getFullPathName().toStdString();
        if (! file.existsAsFile())
            return "cannot find the state file " + path;
        // Besides refusing a wrong file before it is read into memory, the limit keeps the size
        // within the int that the processor's loader takes.
        if (file.getSize() > largestStateBytes)
            return "the state file " + path + " is larger than any saved state (" + std::to_string (largestStateBytes / (1024 * 1024)) + " MB at most)";

        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return "cannot read the state file " + path;

        // One loader, the processor's own, with all its guards; what it
        // refuses the user hears about.
        if (! processor.loadState (data.getData(), (int) data.getSize()))
            return "cannot read the state file " + path + ": it is not a state saved by the instrument, or it is damaged";
        return std::nullopt;
    }

    /** Each block's processBlock time (on the CPU clock, or the wall
        clock's) as a fraction of the block's period. */
    std::vector<double> blockLoads (const OfflineRenderer::Summary& summary, double sampleRate, bool byWallClock = false)
    {
        // Each block is measured against its own length, because a command can cut a block short.
        // At 48000 Hz a block of 512 samples has a period of about 10.67 ms, so 1.067 ms of work
        // is a load of 0.1; the same work in a block of 128 is 0.4.
        const auto& seconds = byWallClock ? summary.blockWallSeconds : summary.blockSeconds;
        std::vector<double> loads;
        loads.reserve (seconds.size());
        for (size_t i = 0; i < seconds.size(); ++i)
            loads.push_back (seconds[i] / (summary.blockSizes[i] / sampleRate));
        return loads;
    }

    std::string blockStatsLine (const OfflineRenderer::Summary& summary, const OfflineRenderer::Summary& firstPass, double sampleRate)
    {
        // The first summary holds the fastest time of each block over the passes, firstPass the
        // times of the render that wrote the files. The position of the worst block has to be
        // worked out before the sort below, which destroys the blocks' order and leaves the
        // iterator pointing at some other load.
        auto loads = blockLoads (summary, sampleRate);
        const auto worst = std::max_element (loads.begin(), loads.end());
        // The sizes of all blocks before the worst add up to its first sample, counted from the
        // start of the plan and so including the lead-in. With no blocks the iterator is the end,
        // the distance is 0 and the loop does nothing.
        int64_t worstPosition = 0;
        for (auto i = 0; i < std::distance (loads.begin(), worst); ++i)
            worstPosition += summary.blockSizes[(size_t) i];

        const auto worstOf = [] (const std::vector<double>& all) { return all.empty() ? 0.0 : *std::max_element (all.begin(), all.end()); };
        const auto firstWorst = worstOf (blockLoads (firstPass, sampleRate));
        const auto firstWallWorst = worstOf (blockLoads (firstPass, sampleRate, true));

        if (loads.empty())
            return "processBlock: no blocks";

        std::sort (loads.begin(), loads.end());
        // The nearest-rank percentile: with 1500 blocks, 0.999 * 1500 is 1498.5, rounded up to
        // 1499, so index 1498, the second largest. Below 1000 blocks it is simply the worst one.
        // The empty case has returned above, so the index is never negative.
        const auto percentile = loads[(size_t) std::min ((double) loads.size() - 1, std::ceil (0.999 * (double) loads.size()) - 1)];
        std::ostringstream line;
        line << std::fixed << std::setprecision (2) << "processBlock over " << loads.size() << " blocks: worst "
             << loads.back() * 100.0 << " % of the block's period (at " << (double) worstPosition / sampleRate
             << " s), 99.9th percentile " << percentile * 100.0 << " %; the first render alone: worst "
             << firstWorst * 100.0 << " % (by the wall clock " << firstWallWorst * 100.0 << " %)";
        return line.str();
    }

    std::string summaryLine (const juce::File& output, const OfflineRenderer::Summary& summary, const Options& options)
    {
        const auto audioSeconds = (double) summary.samplesWritten / options.sampleRate;
        // Silence has no finite level in decibels, so -200 stands in as the floor. A peak of 1
        // gives 0 dBFS, a peak of 0.5 about -6.
        const auto peakDb = juce::Decibels::gainToDecibels (summary.peak, -200.0f);
        std::ostringstream line;
        line << std::fixed << std::setprecision (2) << output.getFileName() << ": " << audioSeconds << " s of audio ("
             << summary.samplesWritten << " samples at " << (int) options.sampleRate << " Hz, " << options.bitsPerSample
             << "-bit), peak " << std::setprecision (1) << peakDb << " dBFS, " << audioSeconds / std::max (1.0e-9, summary.cpuSeconds)
             << "x real time (" << std::setprecision (3) << summary.cpuSeconds << " s CPU)";
        return line.str();
    }

    double barSeconds (const ParamSnapshot& snapshot)
    {
        // Four steps make a quarter note, so 16 steps at tempo 120 are 4 beats of 0.5 s, a bar of
        // 2 s. The tempo and rhythm are those of the snapshot, so take it after all settings are
        // applied.
        return StyleLibrary::rhythmAt (snapshot.rhythm).stepsPerBar / 4.0 * 60.0 / snapshot.tempo;
    }

    /** The folders made for a render's stems, taken away again (those still
        empty) unless the render keeps them. */
    class MadeFolders
    {
    public:
        MadeFolders() = default;
        // A copy would remove the same folders in its own destructor, while the original still
        // needs them.
        MadeFolders (const MadeFolders&) = delete;
        MadeFolders& operator= (const MadeFolders&) = delete;

        ~MadeFolders()
        {
            // The list runs from the outermost folder to the innermost, so it is walked backwards:
            // a parent is empty only after its child has gone. remove refuses a folder with
            // something in it, and that error is ignored on purpose, so files put there by others
            // survive.
            std::error_code ignored;
            for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
                std::filesystem::remove (*folder, ignored);
        }

        /** Makes the folder and any missing above it; what stands in the way if it cannot. */
        std::optional<std::string> make (const juce::File& folder)
        {
            namespace fs = std::filesystem;
            const fs::path path (folder.getFullPathName().toStdString());
            std::error_code error;
            // A folder that is already there is not recorded, so it is never taken away, even if
            // the render fails and it is empty.
            if (fs::is_directory (path, error))
                return std::nullopt;

            std::vector<fs::path> missing;
            // Walks up until something exists, putting each parent in front. If only /a exists,
            // asking for /a/b/c gives /a/b, then /a/b/c. symlink_status looks at a link itself, so
            // a link that leads nowhere counts as existing and is not listed as a folder made
            // here.
            for (auto p = path; ! p.empty() && ! fs::exists (fs::symlink_status (p, error)); p = p.parent_path())
            {
                missing.insert (missing.begin(), p);
                // The root is its own parent, so without this stop the walk could go round for
                // ever.
                if (p == p.parent_path())
                    break;
            }

            if (! fs::create_directories (path, error) || error)
                return "--stems cannot create the folder " + path.string() + ": "
                       + (error ? error.message() : std::string ("something that is not a folder is in its place"));
            made = std::move (missing);
            return std::nullopt;
        }

        // With the list empty the destructor has nothing to remove.
        void keep() noexcept { made.clear(); }

    private:
        std::vector<std::filesystem::path> made;
    };

    /** Everything between reading the options and writing the file. */
    class Render
    {
    public:
        Render (const Options& o, std::ostream& outStream, std::ostream& errStream, bool errIsTerminal = false)
            : options (o), out (outStream), err (errStream), showsProgress (errIsTerminal && ! o.quiet)
        {
        }

        // Returns the exit code: 0 when everything is written, 1 for a failed render, 2 when the
        // stems' folder cannot be made, 128 plus the signal's number when stopped. An early return
        // needs no cleaning up, as the files and the folders undo themselves on destruction.
        int run()
        {
            // Every output is checked before anything is rendered: a folder
            // missing for the MIDI file must not cost a finished WAV file.
            const auto exportsMidi = ! options.exportMidi.getFullPathName().isEmpty();
            const auto exportsStems = ! options.stems.getFullPathName().isEmpty();
            std::vector<juce::File> reads { options.input };
            if (! options.state.getFullPathName().isEmpty())
                reads.push_back (options.state);

            // The order is relied on below: the mix first, then the MIDI file if there is one,
            // then the stems last. The list of files is built in the same order.
            std::vector<juce::File> writes { options.output };
            if (exportsMidi)
                writes.push_back (options.exportMidi);
            if (exportsStems)
            {
                // The folder is made before the render, so that the stems'
                // unfinished files can lie beside them; a render that fails
                // takes away the folders it made.
                if (const auto problem = stemsFolder.make (options.stems))
                {
                    err << "quorvi-tone-render: " << *problem << "\n" << usage;
                    return 2;
                }
                for (const auto* name : stemNames)
                    writes.push_back (stemFile (name));
            }

            // Each output against the inputs and every other output.
            std::vector<std::unique_ptr<OutputFile>> files;
            for (const auto& target : writes)
            {
                auto others = reads;
                // The target is told apart by its address and not by its path, so two outputs
                // given the same name still meet each other in the check.
                for (const auto& other : writes)
                    if (&other != &target)
                        others.push_back (other);
                files.push_back (std::make_unique<OutputFile> (target));
                if (const auto problem = files.back()->check (others))
                    return fail (*problem);
            }
            auto& wav = *files[0];
            auto* midi = exportsMidi ? files[1].get() : nullptr;

            // setUp has already printed what went wrong, so only the exit code is left to give.
            auto plan = setUp();
            if (! plan)
                return 1;
            if (const auto problem = checkLength (*plan))
                return fail (*problem);

            // Opened only now, so that a faulty chart or an overlong song is refused before any
            // temporary file exists.
            for (auto& file : files)
                if (const auto problem = file->open())
                    return fail (*problem);

            auto writer = createWriter (wav);
            if (writer == nullptr)
                return fail ("cannot write " + options.output.getFullPathName().toStdString() + ": the WAV writer refused "
                             + std::to_string (options.bitsPerSample) + "-bit audio at " + std::to_string ((int) options.sampleRate) + " Hz");

            OfflineRenderer renderer (processor, options.sampleRate, options.blockSamples);
            renderer.setTimesBlocks (options.blockStats);
            renderer.setStopRequest (&stopRequest());

            StemTap tap;
            std::array<std::unique_ptr<juce::AudioFormatWriter>, StemTap::numStems> stemWriters;
            if (exportsStems)
            {
                OfflineRenderer::Stems stems { &tap, {} };
                for (size_t s = 0; s < stemWriters.size(); ++s)
                {
                    // Counted from the end because the MIDI file may or may not sit before the
                    // stems: with it there are 6 files and the stems are 2 to 5, without it 5
                    // files and the stems are 1 to 4.
                    stemWriters[s] = createWriter (*files[files.size() - stemWriters.size() + s]);
                    stems.writers[s] = stemWriters[s].get();
                }
                renderer.setStems (stems);
            }

            std::optional<RenderProgress> progress;
            if (showsProgress)
            {
                // The length of a bar in samples, from the parameters as setUp left them.
                const auto bar = barSeconds (processor.getParamSnapshot()) * options.sampleRate;
                renderer.addObserver (progress.emplace (err, RenderProgress::Song { plan->leadInSamples, plan->outputSamples, bar, options.sampleRate }));
            }
            std::optional<PerformanceCapture> capture;
            // The renderer keeps a plain pointer to each observer, so the optional must stay alive
            // and in place through the render. Building the capture before the render also makes
            // its count of dropped events start there.
            if (exportsMidi)
                renderer.addObserver (capture.emplace (processor.getPerformanceLog()));

            const auto summary = renderer.render (*plan, writer.get());
            progress.reset();
            // Returning here leaves every file uncommitted, so the temporaries are removed and no
            // target is touched. 128 plus the number is the shell's convention: an interrupt,
            // signal 2, gives 130.
            if (summary.stoppedBySignal != 0)
            {
                err << "quorvi-tone-render: stopped by signal " << summary.stoppedBySignal << "; nothing was written\n";
                return 128 + summary.stoppedBySignal;
            }

            writer.reset(); // the header goes in last
            // The stems' writers must go before finish closes their files as well, since a writer
            // still completes its header when it is destroyed.
            for (auto& stemWriter : stemWriters)
                stemWriter.reset();
            // The MIDI file is left out because its bytes are written further down; it gets its
            // own finish there.
            for (auto& file : files)
                if (file.get() != midi)
                    if (const auto problem = file->finish())
                        return fail (*problem);
            // Comes after finish, which reports a failed write with its reason; this general
            // message is for a refusal that finish did not see.
            if (summary.writeFailed)
                return fail ("cannot write " + options.output.getFullPathName().toStdString() + (exportsStems ? " or its stems" : "")
                             + ": the disk refused the audio");

            if (capture)
            {
                // The renderer reads the log after every block, far more
                // often than the ring could fill.
                if (capture->getDroppedCount() > 0)
                    return fail ("the performance log lost " + std::to_string (capture->getDroppedCount()) + " events; the MIDI file would be incomplete");

                juce::MemoryOutputStream bytes;
                // Zero tells fromEvents that there is no count-in to mark at the file's first
                // tick.
                const auto countInSteps = options.countInBars > 0 ? StyleLibrary::rhythmAt (processor.getParamSnapshot().rhythm).stepsPerBar : 0;
                PerformanceMidi::fromEvents (capture->getEvents(), options.sampleRate, plan->leadInSamples, plan->totalSamples(), countInSteps)
                    .writeTo (bytes);
                // The result is not tested because a failed write is remembered by the file and
                // reported by finish on the next line.
                midi->write (bytes.getData(), bytes.getDataSize());
                if (const auto problem = midi->finish())
                    return fail (*problem);
            }

            // Every file is whole: only now do they take their names.
            for (auto& file : files)
                if (const auto problem = file->commit())
                    return fail (*problem);
            stemsFolder.keep();

            out << summaryLine (options.output, summary, options) << "\n";
            // The extra passes run after the commit, so the outputs are already in place while
            // they take their time. The summary is passed by value, which keeps the first pass
            // unchanged for its own part of the line.
            if (options.blockStats)
                out << blockStatsLine (fastestOfPasses (summary), summary, options.sampleRate) << "\n";
            return 0;
        }

    private:
        // The order must be that of StemTap's stems: the file at place s receives the stem
        // numbered s, so swapping two names would put the wrong part under each.
        static constexpr std::array<const char*, StemTap::numStems> stemNames { "drums", "bass", "chords", "solo" };

        /** A stem's file: the mix's name with the part's, in the stems' folder. */
        juce::File stemFile (const char* part) const
        {
            return options.stems.getChildFile (options.output.getFileNameWithoutExtension() + "-" + part + ".wav");
        }

        std::unique_ptr<juce::AudioFormatWriter> createWriter (OutputFile& file) const
        {
            juce::WavAudioFormat format;
            // createWriterFor takes over the stream only if it succeeds. Holding it in a
            // unique_ptr until then means that a refused format still frees it.
            auto stream = file.createStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), options.sampleRate, 2, options.bitsPerSample, {}, 0));
            if (writer != nullptr)
                stream.release(); // the writer owns it now
            return writer;
        }

        std::optional<std::string> checkLength (const RenderPlan& plan) const
        {
            // The whole plan counts here, with lead-in, count-in and tail, since all of it has to
            // be rendered.
            const auto seconds = (double) plan.totalSamples() / options.sampleRate;
            if (seconds > longestSongSeconds)
                return "the song would last " + std::to_string ((int) (seconds / 60.0)) + " minutes; the renderer renders at most "
                       + std::to_string ((int) (longestSongSeconds / 3600.0)) + " hours";
            // Each event is counted as one more block because a command can split one. Four hours
            // at 48000 Hz are 691,200,000 samples: 1,350,000 blocks of 512 pass, 10,800,000 blocks
            // of 64 do not.
            if (options.blockStats && (size_t) (plan.totalSamples() / options.blockSamples) + plan.events.size() > mostTimedBlocks)
                return "--block-stats times at most " + std::to_string (mostTimedBlocks) + " blocks: choose a larger --block or a shorter song";
            return std::nullopt;
        }

        /** The state, the settings and the plan: everything a render needs first. */
        std::optional<RenderPlan> setUp()
        {
            if (! options.state.getFullPathName().isEmpty())
                if (const auto problem = loadState (processor, options.state))
                    return fail (*problem), std::nullopt;

            // The extension alone decides how the input is read; anything but these three is taken
            // for a chart.
            const auto isMidi = options.input.hasFileExtension ("mid;midi;smf");
            auto plan = isMidi ? planFromMidi() : planFromChart();
            if (plan)
            {
                // Read after the plan is made, because planning is what applies the song's and the
                // command line's tempo and rhythm. The clicks would otherwise run at another tempo
                // than the music.
                const auto snapshot = processor.getParamSnapshot();
                CountIn::addTo (*plan, options.countInBars, StyleLibrary::rhythmAt (snapshot.rhythm).stepsPerBar, snapshot.tempo, options.sampleRate);
            }
            return plan;
        }

        /** The same render again on fresh processors, keeping each block's
            shortest time. The audio is the same every time, so a block that
            is slow in every pass is slow for what it does; one that is slow
            once lost the processor to something else on the machine. */
        OfflineRenderer::Summary fastestOfPasses (OfflineRenderer::Summary fastest) const
        {
            static constexpr int extraPasses = 2;

            for (int pass = 0; pass < extraPasses; ++pass)
            {
                std::ostringstream ignored;
                // Sharing the options gives the same plan, while the new object brings a processor
                // that has played nothing yet. Its messages go to a stream nobody reads, and
                // without a terminal it shows no progress.
                Render again (options, ignored, ignored);
                const auto plan = again.setUp();
                if (! plan)
                    break;

                OfflineRenderer renderer (again.processor, options.sampleRate, options.blockSamples);
                renderer.setTimesBlocks (true);
                const auto summary = renderer.render (*plan, nullptr);
                // The times are compared by index, which means something only if both passes cut
                // their blocks alike. Otherwise the passes end and the shortest times found so far
                // stand.
                if (summary.blockSeconds.size() != fastest.blockSeconds.size())
                    break;

                // Only the CPU times are lowered. The wall clock's stay those of the first pass,
                // the only ones blockStatsLine reports.
                for (size_t i = 0; i < fastest.blockSeconds.size(); ++i)
                    fastest.blockSeconds[i] = std::min (fastest.blockSeconds[i], summary.blockSeconds[i]);
            }

            return fastest;
        }

        int fail (const std::string& message)
        {
            err << "quorvi-tone-render: " << message << "\n";
            return 1;
        }

        int failAt (const ChartError& error)
        {
            // Path, line and column before the message, the form in which compilers report errors
            // and which many editors can jump to.
            err << options.input.getFullPathName() << ":" << error.position.line << ":" << error.position.column
                << ": " << error.message << "\n";
            return 1;
        }

        bool applyCommandLineSettings()
        {
            // Stops at the first setting that is refused; those before it are already applied,
            // which does no harm as the render ends there.
            for (const auto& [identifier, value] : options.settings)
                if (const auto problem = setParameterFromText (processor.parameters, identifier, value))
                    return fail (*problem), false;

            // As on the panel, choosing a rhythm chooses its tempo too,
            // unless the command line names one.
            if (isSetOnCommandLine ("rhythm") && ! isSetOnCommandLine ("tempo"))
                setParameterFromText (processor.parameters, "tempo",
                                      std::to_string (StyleLibrary::rhythmAt (processor.getParamSnapshot().rhythm).tempo));
            return true;
        }

        bool isSetOnCommandLine (std::string_view identifier) const
        {
            return std::any_of (options.settings.begin(), options.settings.end(), [identifier] (const auto& s) { return s.first == identifier; });
        }

        std::optional<RenderPlan> planFromChart()
        {
            // The bytes as they are: a NUL inside must be reported, not end the text.
            juce::MemoryBlock bytes;
            if (! options.input.loadFileAsData (bytes))
                return fail ("cannot read the input " + options.input.getFullPathName().toStdString()), std::nullopt;
            const auto parsed = parseChordChart (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
            if (parsed.error)
                return failAt (*parsed.error), std::nullopt;

            // The command line wins over the chart's header.
            if (const auto problem = applyChartHeader (processor.parameters, parsed.chart))
                return failAt (*problem), std::nullopt;
            if (! applyCommandLineSettings())
                return std::nullopt;

            // The setting is read from the parameters, so the header and the command line must
            // both have been applied by now.
            auto scheduled = ChartScheduler::schedule (parsed.chart, chartSettingFor (processor.parameters, options.sampleRate, options.tailBars));
            if (scheduled.error)
                return failAt (*scheduled.error), std::nullopt;
            // A member of a local is not moved on return by itself; without std::move the plan
            // with all its events would be copied.
            return std::move (scheduled.plan);
        }

        std::optional<RenderPlan> planFromMidi()
        {
            MidiFileInput input;
            if (const auto problem = input.load (options.input))
                return fail (*problem), std::nullopt;

            // Set before the command line's settings so that they can replace it. The file's tempo
            // is rounded and held between 40 and 240: 119.6 becomes 120, 300 becomes 240. A rhythm
            // named without a tempo brings its own tempo, which then replaces the file's.
            if (const auto tempo = input.firstTempo(); tempo && ! isSetOnCommandLine ("tempo"))
                setParameterFromText (processor.parameters, "tempo", std::to_string (std::clamp (std::round (*tempo), 40.0, 240.0)));
            if (! applyCommandLineSettings())
                return std::nullopt;

            // The tail is asked for in bars but planned in seconds: 2 bars of 2 s give 4 s.
            return input.plan (options.sampleRate, options.tailBars * barSeconds (processor.getParamSnapshot()));
        }

        // Held by reference, so the options must outlive the render, as those in runRenderCommand
        // do.
        const Options& options;
        std::ostream& out;
        std::ostream& err;
        const bool showsProgress;
        // The output files are locals of run, so their temporaries are removed before this member
        // is destroyed, and the folders it made are empty by then.
        MadeFolders stemsFolder;
        QuorviToneProcessor processor;
    };
}

std::atomic<int>& stopRequest() noexcept
{
    // One flag for the whole process, as a signal handler has no object to reach. The renderer
    // looks at it before each block, so a value still set when a render begins stops it before its
    // first block.
    static std::atomic<int> request { 0 };
    return request;
}

int runRenderCommand (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    // Looked for anywhere on the line and before the options are read, so help is given even if
    // the rest would be refused. It goes to out with code 0, while the usage after a mistake goes
    // to err with code 2.
    if (std::find (arguments.begin(), arguments.end(), "--help") != arguments.end()
        || std::find (arguments.begin(), arguments.end(), "-h") != arguments.end())
    {
        out << usage;
        return 0;
    }

    Options options;
    if (const auto problem = readOptions (arguments, options))
    {
        err << "quorvi-tone-render: " << *problem << "\n" << usage;
        return 2;
    }

    return Render (options, out, err, errIsTerminal).run();
}

} // namespace QVT::Render
