// LeakSanitizer's suppressions for the filters of an instrumented build,
// which cupsd starts with an environment of its own (no ASAN_OPTIONS or
// LSAN_OPTIONS to pass them): libcups's PPD cache keeps an option list that
// it never frees (_ppdCacheCreateWithPPD, reached from cupsMarkOptions).
// libcups has no frame pointers: the full unwinder finds that frame.
extern "C" const char *__asan_default_options();
extern "C" const char *__lsan_default_suppressions();

extern "C" const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\n";
}
