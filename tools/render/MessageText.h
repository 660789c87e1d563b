#pragma once

#include "style/MessageText.h"

namespace QVT::Render
{
using QVT::shortenedForMessage;
} // namespace QVT::Render
