#pragma once

#include "records/LooperState.h"
#include "records/Section.h"

#include <atomic>
#include <cstdint>

namespace QVT
{

/** What the editor shows of the engine. The audio thread stores every field at
    the end of each block; the editor's timer reads them one at a time and
    tolerates fields from two different blocks. */
struct DisplayState
{
    std::atomic<bool> playing { false };
    std::atomic<bool> introArmed { false };
    std::atomic<bool> syncArmed { false };
    std::atomic<bool> fillPending { false };
    std::atomic<bool> endingPending { false };
    std::atomic<Section> section { Section::Main };
    std::atomic<int32_t> variation { 0 };
    std::atomic<int32_t> nextVariation { -1 };
    std::atomic<int32_t> bar { 0 };
    std::atomic<int32_t> beat { 0 };
    std::atomic<int32_t> step { 0 };
    std::atomic<LooperState> looperState { LooperState::Empty };
    std::atomic<int32_t> looperBar { 0 };
    std::atomic<int32_t> looperLength { 16 };  // bars
    std::atomic<int32_t> chordRoot { -1 };     // pitch class, -1 none
    std::atomic<int32_t> chordType { 0 };
    std::atomic<int32_t> chordBass { -1 };     // pitch class of a slash chord's bass, -1 none

    // While a chord chart plays: its bar (from 1; 0 when none plays), its
    // length and the chord to come (root -1: none after this one).
    std::atomic<int32_t> chartBar { 0 };
    std::atomic<int32_t> chartBars { 0 };
    std::atomic<int32_t> nextChordRoot { -1 };
    std::atomic<int32_t> nextChordType { 0 };
    std::atomic<int32_t> nextChordBass { -1 };

    // Counts the blocks rendered, wrapping; a panel that sees it stand still
    // knows that no audio runs (no device, or a host that stopped calling).
    std::atomic<uint32_t> blocksRendered { 0 };
};

} // namespace QVT
