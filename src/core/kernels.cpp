// The SIMD levels the kernels are built for.
#include "core/kernels.h"

#include "api/simd_level.h"

int KernelSimdLevel(int level) {
#if defined(TCM_HAVE_X86_SIMD)
  if (level >= kSimdSse41) return kSimdSse41;
#endif
  (void)level;
  return kSimdScalar;
}
