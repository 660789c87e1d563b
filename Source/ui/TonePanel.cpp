/*
 * Edits the tone of one selected part through sliders built from the control table, and draws
 * their groups, labels and readings itself. A slider move runs edit, which copies the part's tone
 * from the override store, changes one field and stores the whole tone again. In the other
 * direction refresh loads the stored tone into the sliders and buttons, but only when its key says
 * something changed. The slider at an index belongs to the table row at that index, and loading,
 * layout and painting all rely on this.
 */
#include "ui/TonePanel.h"

#include "processor/PanelFace.h"
#include "ui/PanelLook.h"

#include <cmath>

namespace QVT
{

namespace
{
    static constexpr int rowTop = 32;
    static constexpr int secondRowTop = 104;
    static constexpr const char* secondRowGroup = "ENVELOPE";
    static constexpr const char* organGroup = "ORGAN";
    // Must equal the index of "ORGAN" in the wave names of toneReadingText.
    static constexpr int organWave = 4;
}

TonePanel::TonePanel (PanelFace& p)
    : CustomPanel (p, "TONE  CUSTOM")
{
    addButton (chorusButton, "chorus", [this] { toggleEffect (&ToneDef::chorus, &ToneDef::ensemble); });
    addButton (ensembleButton, "ensemble", [this] { toggleEffect (&ToneDef::ensemble, &ToneDef::chorus); });
    addButton (resetButton, "reset", [this]
    {
        // The sliders still show the old values after this; the next refresh loads the tone now in
        // force.
        processor.getOverrideStore().resetTone (selectedPart);
        forgetRefreshKey();
    });

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& control = toneControls()[i];
        auto& slider = sliders[i];
        slider.setSliderStyle (control.isFader ? juce::Slider::LinearVertical : juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (control.minimum, control.maximum, control.interval);
        // The skew is worked out from the slider's current limits, so the range has to be set
        // first.
        if (control.midPoint > 0.0)
            slider.setSkewFactorFromMidPoint (control.midPoint);
        // The references outlive the callback: control lies in the static table, and slider is a
        // member of this panel.
        slider.onValueChange = [this, &control, &slider] { edit (control, slider.getValue()); };
        slider.textFromValueFunction = [&control] (double value) { return toneReadingText (control.reading, (float) value); };
        slider.setPopupDisplayEnabled (true, false, this);
        // By index in the table, which also orders the layout: labels such as RATE recur across groups.
        slider.setComponentID ("control" + juce::String ((int) i));
        addAndMakeVisible (slider);
    }

    // The tab index is the part number, so the tabs must stay in the order bass, chords, solo. It
    // is captured by value because the loop variable is gone by the time of a click.
    for (int i = 0; i < (int) tabs.size(); ++i)
        addButton (tabs[(size_t) i], "part" + juce::String (i), [this, i] { setPart (i); });
}

void TonePanel::setPart (int part)
{
    // A part outside 0 to 2 goes to the nearest valid one, so selectedPart can index the tabs and
    // the store.
    selectedPart = juce::jlimit (bassPart, soloPart, part);
    forgetRefreshKey();
    refresh();
}

void TonePanel::edit (const ToneControl& control, double value)
{
    // While refresh is loading the sliders, a change is not the user's; storing it would turn an
    // untouched tone into a custom one.
    if (isUpdating)
        return;

    auto& store = processor.getOverrideStore();
    // Starting from the stored tone keeps every field but the moved one exact, even where a slider
    // can only show a rounded or clamped value.
    auto tone = store.getTone (selectedPart);
    control.set (tone, (float) value);
    store.setTone (selectedPart, tone);
    // The WAVE knob may have been the one moved, which shows or hides the drawbars. The repaint is
    // needed because the readings are drawn by the panel, not by the sliders. The RESET light and
    // the "(EDITED)" mark wait for refresh.
    showDrawbarsFor (tone);
    repaint();
}

void TonePanel::showDrawbarsFor (const ToneDef& tone)
{
    // The drawbars mix the organ wave's footages; for any other wave they
    // do nothing, so they are not offered.
    for (size_t i = 0; i < sliders.size(); ++i)
        if (juce::String (toneControls()[i].group) == organGroup)
            sliders[i].setVisible (tone.wave == organWave);
}

bool TonePanel::isShown (int index) const
{
    // The slider's own visible flag is the only record of what is offered; it does not depend on
    // whether the panel itself is on screen.
    return sliders[(size_t) index].isVisible();
}

void TonePanel::toggleEffect (bool ToneDef::* field, bool ToneDef::* excluded)
{
    // The mixer gives the ensemble precedence anyway; switching one on from
    // here switches the other off, so that what is lit is what is heard.
    auto& store = processor.getOverrideStore();
    auto tone = store.getTone (selectedPart);
    tone.*field = ! (tone.*field);
    // Switching an effect off leaves the other as it was, so both can be off. The button lights
    // are not touched here; refresh sets them from the stored tone.
    if (tone.*field)
        tone.*excluded = false;
    store.setTone (selectedPart, tone);
    forgetRefreshKey();
}

void TonePanel::refresh()
{
    const auto& store = processor.getOverrideStore();
    const auto params = processor.getParamSnapshot();
    const auto tone = store.getTone (selectedPart);
    const auto edited = store.hasCustomTone (selectedPart);

    // The key holds the part, the selections, the edited flag and the two effects, but no slider
    // values. Code that changes other tone fields behind the sliders must therefore call
    // forgetRefreshKey, or the panel may keep showing the old ones. The slashes keep neighbouring
    // numbers apart, so 1 and 12 cannot pass for 11 and 2; the last three flags are single digits
    // and need none.
    const auto key = juce::StringArray { juce::String (selectedPart), juce::String (params.rhythm), juce::String (params.bassPattern),
                                         juce::String (params.chordPattern), juce::String (params.soloTone), juce::String ((int) edited) }
                         .joinIntoString ("/")
                     + juce::String ((int) tone.chorus) + juce::String ((int) tone.ensemble);
    if (! takeRefreshKey (key))
        return;

    isUpdating = true;
    // A double-click returns a control to the built-in tone's value.
    const auto builtIn = store.getBuiltinTone (selectedPart);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // Without a notification, a value that the slider clamps or rounds to its step is only
        // displayed that way and is not written back to the store.
        sliders[i].setValue (toneControls()[i].get (tone), juce::dontSendNotification);
        sliders[i].setDoubleClickReturnValue (true, toneControls()[i].get (builtIn));
    }

    showDrawbarsFor (tone);
    chorusButton.setOn (tone.chorus);
    ensembleButton.setOn (tone.ensemble);
    resetButton.setOn (edited);
    // Held as the accessible description, so that a screen reader can tell which tone is being edited; paint draws the same text.
    setDescription (juce::String (tone.name) + (edited ? "  (EDITED)" : ""));

    for (int i = 0; i < (int) tabs.size(); ++i)
        tabs[(size_t) i].setOn (i == selectedPart);
    isUpdating = false;
    repaint();
}

void TonePanel::resized()
{
    tabs[0].setBounds (150, 6, 60, 20);
    tabs[1].setBounds (214, 6, 60, 20);
    tabs[2].setBounds (278, 6, 60, 20);
    resetButton.setBounds (920, 6, 56, 20);
    closeButton.setBounds (982, 6, 58, 20);

    // Left to right, a gap between groups; the envelope starts the second row.
    int x = 12;
    int top = rowTop;
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& control = toneControls()[i];
        if (i > 0 && juce::String (control.group) != toneControls()[i - 1].group)
        {
            // The gap of 14 follows each group, except that the envelope discards it by going back
            // to the left margin. The first row holds 18 knobs of 52 and three gaps, so it runs
            // from 12 to 990.
            x += 14;
            if (juce::String (control.group) == secondRowGroup)
            {
                x = 12;
                top = secondRowTop;
            }
        }

        if (control.isFader)
        {
            // A fader is 24 wide in a slot of 36 and a knob 32 wide in a slot of 52, centred in
            // both cases. controlArea undoes these same offsets, so a change here must be made
            // there too.
            sliders[i].setBounds (x + 6, top + 14, 24, 40);
            x += 36;
        }
        else
        {
            sliders[i].setBounds (x + 10, top + 14, 32, 32);
            x += 52;
        }
    }

    // After four envelope faders, four organ faders and three vibrato knobs x is 484, which puts
    // the effect buttons at 508.
    x += 24;
    chorusButton.setBounds (x, 128, 76, 22);
    ensembleButton.setBounds (x, 154, 76, 22);
}

// Recovers the whole slot from the slider's bounds, with 14 pixels above for the group title and
// space below for the label and reading. Hidden sliders keep their bounds, so their group keeps
// its place.
juce::Rectangle<int> TonePanel::controlArea (int index) const
{
    const auto b = sliders[(size_t) index].getBounds();
    if (toneControls()[(size_t) index].isFader)
        return { b.getX() - 6, b.getY() - 14, b.getWidth() + 12, 70 };
    return { b.getX() - 10, b.getY() - 14, b.getWidth() + 20, 66 };
}

void TonePanel::paint (juce::Graphics& g)
{
    CustomPanel::paint (g);

    for (int first = 0; first < numToneControls;)
    {
        const juce::String group (toneControls()[(size_t) first].group);
        auto box = controlArea (first);
        // Starting one past first guarantees progress even for a group of one; the box then grows
        // over the following rows with the same group name.
        int next = first + 1;
        for (; next < numToneControls && group == toneControls()[(size_t) next].group; ++next)
            box = box.getUnion (controlArea (next));

        const auto outline = box.toFloat().withSizeKeepingCentre (juce::jmax (0.0f, (float) box.getWidth() - 2.0f),
                                                                  juce::jmax (0.0f, (float) box.getHeight() - 2.0f));
        g.setColour (juce::Colour (0xff4d4741));
        g.drawRoundedRectangle (outline, 5.0f, 1.0f);
        drawText (g, group, { box.getX(), box.getY() + 1, box.getWidth(), 13 }, lightCaption, panelFont (10.0f), juce::Justification::centred);
        // The first control can speak for its group because showDrawbarsFor shows or hides the
        // organ faders together.
        if (! isShown (first))
        {
            g.setColour (juce::Colour (hintGrey));
            g.setFont (panelFont (10.0f, juce::Font::plain));
            g.drawFittedText ("FOR THE ORGAN WAVE", box.withTrimmedTop (16).reduced (4), juce::Justification::centred, 2);
        }
        first = next;
    }

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        if (! isShown ((int) i))
            continue;

        const auto& control = toneControls()[i];
        const auto b = sliders[i].getBounds();
        const auto wide = control.isFader ? 8 : 14;  // faders stand closer together
        drawText (g, control.label, { b.getX() - wide, b.getBottom() + 1, b.getWidth() + 2 * wide, 11 }, lightCaption, panelFont (9.5f),
                  juce::Justification::centred);
        // The number comes from the slider, so it follows a drag directly. For RATE below its
        // threshold the slider and the stored 0 differ, but both read CLEAN.
        drawText (g, toneReadingText (control.reading, (float) sliders[i].getValue()),
                  { b.getX() - wide, b.getBottom() + 11, b.getWidth() + 2 * wide, 11 }, amber, panelFont (control.isFader ? 9.0f : 9.5f, juce::Font::plain),
                  juce::Justification::centred);
    }

    // refresh composes this text, so the drawn title and the accessible description cannot drift
    // apart.
    drawText (g, getDescription().toUpperCase(), { 350, 6, 300, 20 }, amber, panelFont (11.0f), juce::Justification::centredLeft);

    const auto c = chorusButton.getBounds();
    drawText (g, "Edits follow the selected tab and stay with the song.",
              { c.getRight() + 16, 132, getWidth() - c.getWidth() - c.getX() - 28, 40 }, hintGrey,
              panelFont (10.0f, juce::Font::plain), juce::Justification::centredLeft);
}

} // namespace QVT
