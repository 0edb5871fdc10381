// The sanitizers' suppressions for the printing hosts of an instrumented
// build: reports from within the system's libraries they run on, which are
// not ours to mend. Compiled in, because cupsd starts the filters with an
// environment of its own (no ASAN_OPTIONS, LSAN_OPTIONS or TSAN_OPTIONS to
// pass them).
//
// LeakSanitizer:
//   - libcups's PPD cache keeps an option list that it never frees
//     (_ppdCacheCreateWithPPD, reached from cupsMarkOptions): the filters.
//   - PAPPL 1.3 frees neither the system's footer (papplSystemSetFooterHTML)
//     nor the option list its main loop parses from the command line's -o
//     (cupsParseOptions): the printer application, whose own code parses no
//     option strings. (The filters' option list is freed with their job,
//     which is itself reported should it leak.)
// libcups and PAPPL have no frame pointers: the full unwinder finds those
// frames.
//
// ThreadSanitizer, PAPPL 1.3's own (uninstrumented, it shows only in the
// calls it makes to the C library and the locks):
//   - it takes its system's and a printer's reader-writer locks in either
//     order (the state saved while an IPP request holds a printer and adds
//     an event or looks up a filter): read locks both, which glibc lets
//     readers take while a writer waits. Each such report has one of these
//     PAPPL functions in a stack; the printer application holds no lock of
//     its own while PAPPL takes one of its locks.
//   - a job's file name is set by the client's thread without the job's
//     lock while the main thread may be saving the state
//     (_papplJobSubmitFile).
extern "C" const char *__asan_default_options();
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__tsan_default_suppressions();

extern "C" const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\n"
         "leak:papplSystemSetFooterHTML\n"
         "leak:cupsParseOptions\n";
}
extern "C" const char *__tsan_default_suppressions() {
  return "deadlock:papplSystemSaveState\n"
         "deadlock:_papplSystemFindMIMEFilter\n"
         "race:_papplJobSubmitFile\n";
}
