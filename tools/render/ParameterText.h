#pragma once

#include "ChartScheduler.h"
#include "processor/ParameterText.h"

namespace QVT::Render
{
using QVT::applyChartHeader;
using QVT::chartSettingFor;
using QVT::plainParameterValue;
using QVT::setParameterFromText;
} // namespace QVT::Render
