// Kernel codes below the precise ones are the specified world's; only
// precise codes have 16-bit kernels.
#include "exports/kernel_dispatch.h"

#include "api/simd_level.h"
#include "precise/precise_kernels.h"
#include "specified/kernels.h"

KernelFunc KernelForCode(uint32_t code) {
  const int level = KernelSimdLevel(ActiveSimdLevel());
  if (IsPreciseKernelCode(code)) return PreciseKernelForCode(code, level);
  return SpecifiedKernelForCode(code, level);
}

KernelFunc KernelForCode16(uint32_t code) {
  if (!IsPreciseKernelCode(code)) return nullptr;
  return Precise16KernelForCode(code, Kernel16SimdLevel(ActiveSimdLevel()));
}
