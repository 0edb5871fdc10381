// Kernel codes below the precise ones are the specified world's.
#include "exports/kernel_dispatch.h"

#include "api/simd_level.h"
#include "precise/precise_kernels.h"
#include "specified/kernels.h"

KernelFunc KernelForCode(uint32_t code) {
  const int level = KernelSimdLevel(ActiveSimdLevel());
  if (IsPreciseKernelCode(code)) return PreciseKernelForCode(code, level);
  return SpecifiedKernelForCode(code, level);
}
