// Placeholder bodies.
#include "world/color_math.h"
