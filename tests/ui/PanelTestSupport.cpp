/*
 * Supplies the drawing, input and comparison helpers that the panel tests share. A component is
 * rendered to an image, which is then probed one pixel at a time or held against a stored PNG. The
 * comparison reports through its returned text, so the calling test decides how to fail. Mouse
 * events are built by hand and repaints are counted through a hook installed on the component.
 */
#include "PanelTestSupport.h"

#include <dlfcn.h>

namespace QVT::Testing
{

namespace
{
    // Font rasterisation may differ by a shade along glyph edges between
    // library versions; a real change moves far more pixels than this.
    static constexpr int channelTolerance = 24;
    static constexpr double allowedDifferingFraction = 0.0005;

    juce::File referenceFile (const juce::String& name)
    {
        return juce::File (QVT_TEST_REFERENCE_DIR).getChildFile (name + ".png");
    }
}

juce::Image snapshotOf (juce::Component& component)
{
    // A scale of 1 keeps image coordinates equal to component coordinates, so a test can use key
    // or control positions directly as pixel positions.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::uint32 pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

RepaintCounter& RepaintCounter::attachTo (juce::Component& component)
{
    // The component takes ownership and deletes any cached image it had before, so the returned
    // reference dies with the component or when another cached image is set.
    auto* counter = new RepaintCounter (component);
    component.setCachedComponentImage (counter);
    // Installing a cached image itself triggers a repaint. Clearing the counts afterwards makes a
    // test start from zero.
    counter->reset();
    return *counter;
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, bool dragged)
{
    // One time and one position serve as both the event and its mouse-down, so the event is a
    // single click with no travel, even when it is flagged as dragged.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position, now, 1, dragged);
}

void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    // Looking the function up at run time avoids linking against X11; where the library or symbol
    // is absent nothing happens. The handle stays open because the handler is installed for the
    // whole process.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

bool isNear (juce::uint32 actual, juce::uint32 expected, int tolerance)
{
    // Alpha counts too, and the limit is inclusive: with a tolerance of 4, a red of 0x10 matches
    // 0x14 but not 0x15.
    const juce::Colour a (actual);
    const juce::Colour b (expected);
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
        && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

juce::String compareWithReference (const juce::Image& image, const juce::String& name)
{
    const auto file = referenceFile (name);

    if (juce::SystemStats::getEnvironmentVariable ("QVT_UPDATE_REFERENCE_IMAGES", {}) == "1")
    {
        file.getParentDirectory().createDirectory();
        // A JUCE file stream appends to an existing file, so the old image must go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            return "could not write " + file.getFullPathName();
        return {};
    }

    const auto reference = juce::ImageFileFormat::loadFrom (file);
    if (! reference.isValid())
        return "no reference image " + file.getFullPathName() + " (set QVT_UPDATE_REFERENCE_IMAGES=1 to make it)";

    // Equal bounds let the loop below use one x and y for both images.
    if (reference.getBounds() != image.getBounds())
        return "size differs from " + file.getFileName();

    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            // The worst of the three colour channels decides, and alpha is left out. A difference
            // of 24 still passes; 25 counts the pixel.
            const auto diff = juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                                          std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                          std::abs ((int) a.getBlue() - (int) b.getBlue()));
            if (diff > channelTolerance)
                ++differing;
        }
    }

    // The cast rounds down: 1052 by 182 pixels gives 95.7, so 95 may differ, while an image of
    // 1,000 pixels allows none.
    const auto allowed = (int) (allowedDifferingFraction * image.getWidth() * image.getHeight());
    if (differing > allowed)
        return juce::String (differing) + " pixels differ from " + file.getFileName() + " (allowed " + juce::String (allowed) + ")";

    return {};
}

} // namespace QVT::Testing
