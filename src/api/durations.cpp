/*
 * Turns the unscaled durations into whole timer milliseconds through one shared factor, rounding,
 * with a floor of 1.
 */
#include "durations.h"

#include <algorithm>
#include <cmath>

namespace zav::durations {

namespace {
double g_scale = 1.0;
}

int ms(std::chrono::milliseconds d)
{
    return std::max(1, int(std::lround(double(d.count()) * g_scale)));
}

void setScaleForTests(double factor)
{
    g_scale = factor;
}

double scale()
{
    return g_scale;
}

} // namespace zav::durations
