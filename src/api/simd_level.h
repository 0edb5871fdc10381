// The one choice of SIMD code in the library. Every routine that has SIMD
// forms (the matching kernels, the creation-time interpolators) asks
// ActiveSimdLevel() which one to run, so that one selection, made once from
// what the processor reports, governs matching and creation alike, and a test
// can force every routine down to its plain form. Each form gives the plain
// form's bytes.
#ifndef TCM_API_SIMD_LEVEL_H
#define TCM_API_SIMD_LEVEL_H

// x86 SIMD code is built (with GCC-compatible target regions and cpuid);
// elsewhere only the plain forms exist and the level is always kSimdScalar.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TCM_HAVE_X86_SIMD 1
// AVX2 code too, but not for Windows: GCC there does not keep the stack
// aligned to the 32 bytes its AVX spills assume.
#if !defined(_WIN32)
#define TCM_HAVE_X86_AVX2 1
#endif
#endif

// Ordered: a level includes every one below it. A new instruction set goes in
// its place in this order.
enum SimdLevel : int {
  kSimdScalar = 0,
  kSimdSse2,
  kSimdSse41,
  kSimdAvx2,
  kSimdLevelCount
};

// The highest level this build has code for and this processor runs.
int ProcessorSimdLevel();

// The level every dispatch takes: ProcessorSimdLevel() unless a test
// selected a lower one.
int ActiveSimdLevel();

// Test and benchmark hook: every dispatch takes `level` from now on. Returns
// false, changing nothing, when the level is unknown or above
// ProcessorSimdLevel(). Not meant to be called while another thread matches
// or creates a colour world.
bool SelectSimdLevelForTesting(int level);

// A level's short name ("scalar", "sse2", "sse41", "avx2"), for test and
// benchmark output.
const char *SimdLevelName(int level);

#endif  // TCM_API_SIMD_LEVEL_H
