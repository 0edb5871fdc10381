# How the build runs Argyll's profile makers (the printer profiles of
# tools/CMakeLists.txt, the FOGRA39L profile of tests/CMakeLists.txt): on
# glibc's baseline maths. colprof's tables depend on the last bits of libm's
# exp, log and pow, whose AVX2 and FMA forms glibc takes on processors that
# have them, so the same Argyll makes other profiles on other machines. With
# those forms off, every x86-64 machine makes the same profile bytes (but the
# date in the header and the target text), which the golden digests of
# worlds on these profiles (tests/golden) rely on.
set(TCM_ARGYLL_LAUNCHER ${CMAKE_COMMAND} -E env
  GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4)
