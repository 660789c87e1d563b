#pragma once

#include "style/ChordChart.h"

// The chart reader is the instrument's own; the renderer's code and tests
// name it from here.
namespace QVT::Render
{
using QVT::ChartBar;
using QVT::ChartError;
using QVT::ChartParseResult;
using QVT::ChartSetting;
using QVT::ChordChart;
using QVT::ChordNameResult;
using QVT::ChordSlot;
using QVT::MelodySlot;
using QVT::SectionMark;
using QVT::TextPosition;
using QVT::parseChordChart;
using QVT::parseChordName;
using QVT::parseMelodyNote;
using QVT::sectionMarkName;
} // namespace QVT::Render
