// LeakSanitizer's suppressions for the printing hosts of an instrumented
// build: the leaks of the system's libraries they run on, which are not
// ours to mend. Compiled in, because cupsd starts the filters with an
// environment of its own (no ASAN_OPTIONS or LSAN_OPTIONS to pass them).
//   - libcups's PPD cache keeps an option list that it never frees
//     (_ppdCacheCreateWithPPD, reached from cupsMarkOptions): the filters.
//   - PAPPL 1.3 frees neither the system's footer (papplSystemSetFooterHTML)
//     nor the option list its main loop parses from the command line's -o
//     (cupsParseOptions): the printer application, whose own code parses no
//     option strings. (The filters' option list is freed with their job,
//     which is itself reported should it leak.)
// libcups and PAPPL have no frame pointers: the full unwinder finds those
// frames.
extern "C" const char *__asan_default_options();
extern "C" const char *__lsan_default_suppressions();

extern "C" const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\n"
         "leak:papplSystemSetFooterHTML\n"
         "leak:cupsParseOptions\n";
}
