// The one way code is compiled for a chosen instruction set: everything
// between TCM_SIMD_TARGET_BEGIN("sse4.1") and TCM_SIMD_TARGET_END is built
// for that set (GCC's and clang's target regions), whatever the build's
// own flags, and runs only where ActiveSimdLevel() (api/simd_level.h) says
// the processor has it. Include the intrinsics headers before the region, so
// that nothing of the standard headers is compiled for the chosen set.
#ifndef TCM_API_SIMD_TARGET_H
#define TCM_API_SIMD_TARGET_H

#include "api/simd_level.h"

#if defined(TCM_HAVE_X86_SIMD)
#define TCM_SIMD_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define TCM_SIMD_TARGET_BEGIN(isa) \
  TCM_SIMD_PRAGMA(                 \
      clang attribute push(__attribute__((target(isa))), apply_to = function))
#define TCM_SIMD_TARGET_END TCM_SIMD_PRAGMA(clang attribute pop)
#else
#define TCM_SIMD_TARGET_BEGIN(isa) \
  TCM_SIMD_PRAGMA(GCC push_options) TCM_SIMD_PRAGMA(GCC target(isa))
#define TCM_SIMD_TARGET_END TCM_SIMD_PRAGMA(GCC pop_options)
#endif
#endif

#endif  // TCM_API_SIMD_TARGET_H
