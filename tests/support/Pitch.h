#pragma once

#include <cstddef>
#include <vector>

namespace QVT::Testing
{

/** Frequency from the rising zero crossings in [begin, end), interpolated
    between samples; 0 with fewer than two crossings. */
template <typename Index>
double measuredHz (const std::vector<float>& x, Index begin, Index end, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (auto i = (size_t) begin + 1; i < (size_t) end; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const auto t = (double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]);
            first = first < 0.0 ? t : first;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

} // namespace QVT::Testing
