#include "processor/AppIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <QuorviToneIconSvg.h>

namespace QVT
{

juce::Image drawAppIcon (int pixels)
{
    // The drawing's own units: its width and height in the file.
    static constexpr float drawingSize = 256.0f;

    const auto svg = juce::parseXML (juce::String::fromUTF8 (QuorviToneIconSvg::quorvitone_svg,
                                                             QuorviToneIconSvg::quorvitone_svgSize));
    const auto drawable = svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
    if (drawable == nullptr || pixels <= 0)
        return {};

    // Drawn at each size rather than scaled down from a large picture, so the
    // small sizes keep their edges sharp.
    juce::Image image (juce::Image::ARGB, pixels, pixels, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    drawable->draw (g, 1.0f, juce::AffineTransform::scale ((float) pixels / drawingSize));
    return image;
}

} // namespace QVT
