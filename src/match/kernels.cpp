// Placeholder bodies.
#include "match/kernels.h"
void ChooseKernels(int, int, bool, uint32_t *p, uint32_t *q) { *p = *q = kKernelNone; }
KernelFunc KernelForCode(uint32_t) { return nullptr; }
