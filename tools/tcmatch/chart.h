// The proof's test chart: what a profile does to neutrals, ramps, hues and
// familiar colours, in one small RGB image.
#ifndef TCMATCH_CHART_H
#define TCMATCH_CHART_H

#include "image.h"

namespace tcmatch {

// An interleaved 8-bit RGB image, top to bottom: a continuous grey ramp, a
// 16-step grey wedge, ramps white → primary → black for red, green, blue,
// cyan, magenta and yellow, a hue sweep (full colours in the middle, lighter
// above, darker below) and 24 patches of a colour checker. Values are device
// RGB of the source profile.
Image MakeTestChart();

}  // namespace tcmatch

#endif
