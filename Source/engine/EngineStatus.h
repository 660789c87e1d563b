#pragma once

#include "records/Chord.h"
#include "records/LooperState.h"
#include "records/Section.h"

#include <cstdint>

namespace QVT
{

/** The part of the engine's state that the panel shows, read in one go at the
    end of a block. */
struct EngineStatus
{
    bool playing = false;
    bool introArmed = false;
    bool syncArmed = false;     // armed, or a chord key has already asked for the start
    bool fillPending = false;
    bool endingPending = false;
    Section section = Section::Main;
    int32_t variation = 0;
    int32_t nextVariation = -1; // only while a fill is playing or pending
    int32_t sectionBar = 0;
    int32_t step = 0;
    LooperState looperState = LooperState::Empty;
    int32_t looperBar = -1;     // -1 while playback waits for its start
    int32_t looperLengthBars = 16;
    Chord chord;
};

} // namespace QVT
