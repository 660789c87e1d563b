/*
 * Empties the performance log into one growing list after each block, in batches of up to 256.
 */
#include "PerformanceCapture.h"

#include <array>

namespace QVT::Render
{

void PerformanceCapture::blockFinished (int64_t, int)
{
    std::array<PerformanceEvent, 256> batch;
    for (int n; (n = log.read (batch.data(), (int) batch.size())) > 0;)
        events.insert (events.end(), batch.begin(), batch.begin() + n);
}

} // namespace QVT::Render
