// Build-time helper for the icon.
//
//   QuorviToneIconWriter DIR SIZE...       writes DIR/SIZExSIZE/apps/quorvi-tone.png for each size
//   QuorviToneIconWriter --net-wm-icon SIZE
//       prints the icon as the window's _NET_WM_ICON property holds it
//       ("SIZE, SIZE, argb, argb, ...", as xprop prints it), for the test
//       that the running window carries this icon and no other

#include "processor/AppIcon.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <optional>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "QuorviToneIconWriter: " << message << std::endl;
        return 1;
    }

    // A drawing that failed to parse into nothing visible would still write
    // valid, empty files; refuse them.
    bool showsAnything (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return true;
        return false;
    }

    std::optional<int> readSize (const juce::String& text)
    {
        static constexpr int largest = 1024;
        if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 4)
            return std::nullopt;
        const auto size = text.getIntValue();
        if (size < 1 || size > largest)
            return std::nullopt;
        return size;
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    if (argc == 3 && juce::String (argv[1]) == "--net-wm-icon")
    {
        const auto size = readSize (argv[2]);
        if (! size)
            return fail ("not a size: " + juce::String (argv[2]));

        const auto icon = QVT::drawAppIcon (*size);
        if (! icon.isValid())
            return fail ("the embedded drawing cannot be read");

        // The window system's copy is unpremultiplied ARGB, row by row.
        std::cout << *size << ", " << *size;
        for (int y = 0; y < *size; ++y)
            for (int x = 0; x < *size; ++x)
                std::cout << ", " << icon.getPixelAt (x, y).getARGB();
        std::cout << "\n";
        return 0;
    }

    if (argc < 3)
        return fail ("usage: QuorviToneIconWriter DIR SIZE... | --net-wm-icon SIZE");

    const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    for (int i = 2; i < argc; ++i)
    {
        const auto size = readSize (argv[i]);
        if (! size)
            return fail ("not a size: " + juce::String (argv[i]));

        const auto icon = QVT::drawAppIcon (*size);
        if (! icon.isValid() || ! showsAnything (icon))
            return fail ("the embedded drawing gives no picture");

        const auto file = directory.getChildFile (juce::String (*size) + "x" + juce::String (*size))
                              .getChildFile ("apps")
                              .getChildFile ("quorvi-tone.png");
        if (! file.getParentDirectory().createDirectory())
            return fail ("cannot create " + file.getParentDirectory().getFullPathName());

        // Written beside the target and moved into place, so that a failed
        // write never leaves a truncated picture for the build to install.
        juce::TemporaryFile temporary (file);
        {
            juce::FileOutputStream out (temporary.getFile());
            juce::PNGImageFormat png;
            if (! out.openedOk() || ! png.writeImageToStream (icon, out))
                return fail ("cannot write " + file.getFullPathName());
            out.flush();
            if (out.getStatus().failed())
                return fail ("cannot write " + file.getFullPathName());
        }
        if (! temporary.overwriteTargetFileWithTemporary())
            return fail ("cannot write " + file.getFullPathName());
    }
    return 0;
}
