#pragma once

#include "records/ToneDef.h"

#include <string_view>
#include <vector>

namespace QVT
{

/** The 29 tones that ship with the instrument: 0..15 are the solo voices,
    16..28 the accompaniment tones. Built once on first use, from any thread. */
const std::vector<ToneDef>& builtInTones();

static constexpr int numSoloTones = 16;

/** First tone whose name matches exactly (case and length), or -1. */
int findToneByName (std::string_view name) noexcept;

/** The tone at the index clamped into the table. */
const ToneDef& builtInToneAt (int index) noexcept;

} // namespace QVT
