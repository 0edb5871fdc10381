/* Checks the Windows DLL through the Windows loader: every name and ordinal
 * of the export table, the stack cleanup of both calling conventions (32-bit
 * x86; on x86-64 both names of a pair are one function), the version
 * resource, and a few calls of each kind. Prints "N passed, N failed"; exits
 * nonzero on any failure. Run under Wine or on Windows next to
 * TarvelColorMatch.dll.
 *
 * Usage: dll_check.exe [PROFILE]   (an RGB profile, default sRGB) */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The DLL is loaded at run time and its functions are reached through GetProcAddress and the
   typedefs below, so the convention used in a call is decided here and not by a header. main goes
   from the export table to the version resource, then on 32-bit x86 to the curve table, then opens
   two profile handles, builds worlds from the first, matches through them and closes both handles
   last. Verdicts pass through check into these two counters, which give the summary line and the
   exit status. A failed check does not end the program, except when the DLL cannot be loaded. */
static int passed, failed;

/* PixelMap and PixelMap16 of the public header, which this program does not
 * include. */
typedef struct PixelMapView {
  /* Four 32-bit fields take 16 bytes, so the pointer after them falls at offset 16 on both x86 and
     x86-64 without padding. Order and widths must stay equal to the DLL's own structure, since
     nothing checks them at compile time. */
  int32_t width, height, channels, rowBytes;
  uint8_t *baseAddr;
} PixelMapView;
typedef struct PixelMap16View {
  int32_t width, height, channels, rowBytes;
  /* Samples are 16 bits wide here but rowBytes still counts bytes: a row of 256 three-channel
     pixels is 6 * 256 = 1536. */
  uint16_t *baseAddr;
} PixelMap16View;

/* Records one verdict and returns either way, so code that goes on to use a pointer it has just
   checked needs its own null test. The text is printed on failure alone. */
static void check(int ok, const char *what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

/* The position in this list fixes the expected ordinals, so a new name belongs at the end;
   inserting one would shift the numbers of those after it. The "beyond 32" message in main is
   plain text and has to follow this count. */
#define NAME_COUNT 16
static const char *const kNames[NAME_COUNT] = {"SDKCMOpenProfile",
                                               "SDKCMCloseProfile",
                                               "SDKCMCreatLUT",
                                               "SDKCMCreateColorWorld",
                                               "SDKCMDisposeColorWorld",
                                               "SDKCMMatchPixelMap",
                                               "SDKCMMatchPlaneMap",
                                               "SDKCMGetNumsOfInPixComp",
                                               "SDKCMGetNumsOfOutPixComp",
                                               "SDKCMGetPartialProfileElement",
                                               "SDKCMGetProfileHeader",
                                               "SDKCMConvertColorWorldToIPB",
                                               "SDKCMGetTagTableInfo",
                                               "SDKCMCreateColorWorldEx",
                                               "SDKCMMatchPixelMap16",
                                               "SDKCMMatchPlaneMap16"};

#ifndef TCM_VERSION_MAJOR
#error \
    "the project version (TCM_VERSION_MAJOR, _MINOR, _PATCH, _TEXT) is needed"
#endif

/* The C and S suffixes mark the two conventions of a pair. On 32-bit x86 a pointer cast to the
   wrong one leaves the stack unbalanced after the call; on x86-64 the compiler ignores both
   keywords and the types behave alike. */
typedef int32_t(__cdecl *CreatLutC)(int32_t, int32_t, int32_t, int32_t, int32_t,
                                    uint8_t *);
typedef int32_t(__stdcall *CreatLutS)(int32_t, int32_t, int32_t, int32_t,
                                      int32_t, uint8_t *);
typedef int32_t(__cdecl *OpenC)(const char *, void **);
typedef int32_t(__stdcall *OpenS)(const char *, void **);
typedef int32_t(__cdecl *CloseC)(void **);
typedef int32_t(__stdcall *CloseS)(void **);
typedef uint32_t(__stdcall *HeaderS)(void **, void *);
typedef void *(__cdecl *CreateExC)(int32_t, void **, const uint8_t *, void **,
                                   const uint8_t *, uint32_t);
typedef void *(__stdcall *CreateExS)(int32_t, void **, const uint8_t *, void **,
                                     const uint8_t *, uint32_t);
typedef void(__cdecl *DisposeC)(void *);
typedef int32_t(__cdecl *IpbC)(void *, uint8_t *);
typedef int32_t(__cdecl *MatchC)(void *, const PixelMapView *,
                                 const PixelMapView *);
typedef int32_t(__cdecl *Match16C)(void *, const PixelMap16View *,
                                   const PixelMap16View *);
typedef int32_t(__stdcall *Match16S)(void *, const PixelMap16View *,
                                     const PixelMap16View *);

#if defined(__i386__)
/* The stack pointer around one call, read in the caller's own frame: equal
 * values mean the callee removed exactly what the convention says. */
#define STACK_POINTER(v) __asm__ volatile("movl %%esp, %0" : "=r"(v))

/* Six 4-byte arguments make 24 bytes. The compiler expects a stdcall callee to have removed them,
   so the second reading equals the first only if the function really did. */
static int32_t stdcallLeavesStack(CreatLutS f, uint8_t *table, int *same) {
  uintptr_t before, after;
  int32_t r;
  STACK_POINTER(before);
  r = f(100, 220, 45, 100, 300, table);
  STACK_POINTER(after);
  *same = before == after;
  return r;
}

/* One profile serves as both source and destination, with the two byte pointers null. The result
   is returned with the stack verdict so that a single call can be tested for both. */
static void *stdcallExLeavesStack(CreateExS f, void **profile, uint32_t flags,
                                  int *same) {
  uintptr_t before, after;
  void *r;
  STACK_POINTER(before);
  r = f(0, profile, NULL, profile, NULL, flags);
  STACK_POINTER(after);
  *same = before == after;
  return r;
}

/* Here the caller removes the 24 bytes itself. A callee that also removed them would leave the
   second reading 24 higher than the first. */
static void *cdeclExLeavesStack(CreateExC f, void **profile, uint32_t flags,
                                int *same) {
  uintptr_t before, after;
  void *r;
  STACK_POINTER(before);
  r = f(0, profile, NULL, profile, NULL, flags);
  STACK_POINTER(after);
  *same = before == after;
  return r;
}

/* Three pointers on 32-bit x86 make the 12 bytes that the callee has to remove. */
static int32_t stdcallMatch16LeavesStack(Match16S f, void *world,
                                         const PixelMap16View *src,
                                         const PixelMap16View *dst, int *same) {
  uintptr_t before, after;
  int32_t r;
  STACK_POINTER(before);
  r = f(world, src, dst);
  STACK_POINTER(after);
  *same = before == after;
  return r;
}

static int32_t cdeclMatch16LeavesStack(Match16C f, void *world,
                                       const PixelMap16View *src,
                                       const PixelMap16View *dst, int *same) {
  uintptr_t before, after;
  int32_t r;
  STACK_POINTER(before);
  r = f(world, src, dst);
  STACK_POINTER(after);
  *same = before == after;
  return r;
}

static int32_t cdeclLeavesStack(CreatLutC f, uint8_t *table, int *same) {
  uintptr_t before, after;
  int32_t r;
  STACK_POINTER(before);
  r = f(100, 220, 45, 100, 300, table);
  STACK_POINTER(after);
  *same = before == after;
  return r;
}
#endif

/* The version resource: the fixed part and the strings a vendor's installer
 * and Explorer show, all from the project version. */
static void checkVersionResource(HMODULE dll) {
  char path[MAX_PATH], *text;
  DWORD ignored = 0, size;
  void *info;
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  /* Each half packs two 16-bit numbers, the more significant one on top. Version 1.2.3, for
     example, gives ms 0x00010002 and ls 0x00030000, so the fourth number of the resource must be
     zero. */
  const DWORD ms = (TCM_VERSION_MAJOR << 16) | TCM_VERSION_MINOR;
  const DWORD ls = TCM_VERSION_PATCH << 16;
  /* A null second entry means the string has to be present and not empty, whatever its wording. */
  static const char *const kStrings[][2] = {
      {"FileVersion", TCM_VERSION_TEXT},
      {"ProductVersion", TCM_VERSION_TEXT},
      {"ProductName", "TarvelColorMatch"},
      {"OriginalFilename", "TarvelColorMatch.dll"},
      {"FileDescription", NULL},
      {"LegalCopyright", NULL}};
  size_t i;
  /* Asking the loaded module for its path makes the checks read the very file that was loaded,
     wherever the loader's search found it. */
  GetModuleFileNameA(dll, path, sizeof path);
  size = GetFileVersionInfoSizeA(path, &ignored);
  check(size != 0, "the DLL has a version resource");
  if (size == 0) return;
  info = HeapAlloc(GetProcessHeap(), 0, size);
  check(GetFileVersionInfoA(path, 0, size, info) != 0, "GetFileVersionInfoA");
  /* The root block yields a pointer into info, not a copy. The same goes for the strings below, so
     info is freed only after the last of them has been compared. */
  check(VerQueryValueA(info, "\\", (void **)&fixed, &length) != 0 &&
            length == sizeof *fixed,
        "the version resource has its fixed part");
  if (fixed) {
    check(fixed->dwSignature == 0xFEEF04BD, "fixed version signature");
    check(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls,
          "file version is the project version");
    check(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls,
          "product version is the project version");
    check(fixed->dwFileType == VFT_DLL, "file type is DLL");
  }
  for (i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
    char key[96], what[160];
    /* The key names one language and code page block, so strings stored only under a different
       block count as missing. */
    snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", kStrings[i][0]);
    /* Cleared on each round so that a failed lookup is not judged by the previous string. */
    text = NULL;
    length = 0;
    snprintf(what, sizeof what, "version string %s", kStrings[i][0]);
    /* The length includes the terminating null, so an empty string has length 1 and fails the
       test. */
    check(VerQueryValueA(info, key, (void **)&text, &length) != 0 && text &&
              length > 1 &&
              (!kStrings[i][1] || strcmp(text, kStrings[i][1]) == 0),
          what);
  }
  HeapFree(GetProcessHeap(), 0, info);
}

int main(int argc, char **argv) {
  /* Wine normally maps drive Z: to the Unix root, which is what the default path relies on.
     Elsewhere the profile has to be given as the argument. */
  const char *profilePath =
      argc > 1 ? argv[1] : "Z:\\usr\\share\\color\\icc\\sRGB.icc";
  HMODULE dll = LoadLibraryA("TarvelColorMatch.dll");
  char what[160];
  int i;
  check(dll != NULL, "LoadLibraryA(TarvelColorMatch.dll)");
  if (!dll) {
    /* Nothing further can be looked up without the module, but the summary line is still printed
       in its usual form. */
    printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }

  /* Names and ordinals: plain name at 2k + 1, twin at 2k + 2. */
  for (i = 0; i < NAME_COUNT; ++i) {
    char twin[64];
    FARPROC byName, byOrdinal, twinByName, twinByOrdinal;
    snprintf(twin, sizeof twin, "%s_", kNames[i]);
    byName = GetProcAddress(dll, kNames[i]);
    twinByName = GetProcAddress(dll, twin);
    /* MAKEINTRESOURCEA turns a small number into the pointer form that GetProcAddress takes as an
       ordinal. For i = 2, SDKCMCreatLUT must be found at 5 and SDKCMCreatLUT_ at 6, each at the
       same address as by name. */
    byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(2 * i + 1));
    twinByOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(2 * i + 2));
    snprintf(what, sizeof what, "%s exported at ordinal %d", kNames[i],
             2 * i + 1);
    check(byName != NULL && byName == byOrdinal, what);
    snprintf(what, sizeof what, "%s exported at ordinal %d", twin, 2 * i + 2);
    check(twinByName != NULL && twinByName == twinByOrdinal, what);
#if defined(_WIN64)
    snprintf(what, sizeof what, "%s and %s are one function", kNames[i], twin);
    check(byName == twinByName, what);
#endif
  }
  /* With 16 pairs this asks for ordinal 33, the first one after the table. */
  check(GetProcAddress(dll, MAKEINTRESOURCEA(2 * NAME_COUNT + 1)) == NULL,
        "no ordinal beyond 32");

  checkVersionResource(dll);

#if defined(__i386__)
  {
    uint8_t plain[1280], twin[1280], wrong[1280];
    int same = 0, i2;
    /* The cast through void * changes the signature without any check, so the typedef has to match
       the export named beside it. */
    CreatLutC c = (CreatLutC)(void *)GetProcAddress(dll, "SDKCMCreatLUT");
    CreatLutS s = (CreatLutS)(void *)GetProcAddress(dll, "SDKCMCreatLUT_");
    check(cdeclLeavesStack(c, plain, &same) == 256 && same,
          "SDKCMCreatLUT is caller-cleans");
    check(stdcallLeavesStack(s, twin, &same) == 256 && same,
          "SDKCMCreatLUT_ removes its 24 bytes");
    /* All 1280 bytes are compared and neither buffer was initialised, so this relies on both forms
       writing the whole table. */
    check(memcmp(plain, twin, sizeof plain) == 0, "both forms fill alike");
    /* The check itself can fail: a caller-cleans function called as
     * stdcall leaves its arguments on the stack. */
    stdcallLeavesStack((CreatLutS)(void *)c, wrong, &same);
    /* The compiler took the call for stdcall and did not remove the 24 bytes, and the function
       left them too. The second reading is therefore 24 lower than the first and same becomes 0. */
    check(!same, "a convention mismatch is seen");
    for (i2 = 0; i2 < 256; ++i2)
      if (plain[i2] != i2) break;
    /* The loop stops at the first entry that differs from its index, so i2 reaches 256 only when
       the first 256 bytes are 0, 1, 2 and so on up to 255. */
    check(i2 == 256, "exponent 100 gives the identity curve");
  }
#endif

  {
    OpenC openC = (OpenC)(void *)GetProcAddress(dll, "SDKCMOpenProfile");
    OpenS openS = (OpenS)(void *)GetProcAddress(dll, "SDKCMOpenProfile_");
    CloseC closeC = (CloseC)(void *)GetProcAddress(dll, "SDKCMCloseProfile");
    CloseS closeS = (CloseS)(void *)GetProcAddress(dll, "SDKCMCloseProfile_");
    HeaderS headerS =
        (HeaderS)(void *)GetProcAddress(dll, "SDKCMGetProfileHeader_");
    /* missing starts as a recognisable non-null value that is never dereferenced, so a failed open
       that stored anything in the handle, even null, would be noticed. */
    void *a = NULL, *b = NULL, *missing = (void *)0x1234;
    uint8_t header[128];
    uint32_t colorSpace;
    check(openC(profilePath, &a) == 0, "SDKCMOpenProfile opens the profile");
    check(openS(profilePath, &b) == 0, "SDKCMOpenProfile_ opens it too");
    check(openC("Z:\\no\\such\\profile.icc", &missing) == -1 &&
              missing == (void *)0x1234,
          "a missing file gives -1 and leaves the handle alone");
    headerS(&b, header);
    memcpy(&colorSpace, header + 16, 4);
    /* The bytes 'R', 'G', 'B' and space are 0x52, 0x47, 0x42 and 0x20. ICC files store them
       big-endian, so a header handed over unswapped would read as 0x20424752 on x86. An RGB
       profile is required for this check to pass. */
    check(colorSpace == 0x52474220, "header colour space is RGB in host order");
    {
      /* The extended creation in both forms: flags 0 are the plain world,
       * its printer block the same bytes; an unknown flag gives null. */
      CreateExC exC =
          (CreateExC)(void *)GetProcAddress(dll, "SDKCMCreateColorWorldEx");
      CreateExS exS =
          (CreateExS)(void *)GetProcAddress(dll, "SDKCMCreateColorWorldEx_");
      DisposeC dispose =
          (DisposeC)(void *)GetProcAddress(dll, "SDKCMDisposeColorWorld");
      IpbC ipb =
          (IpbC)(void *)GetProcAddress(dll, "SDKCMConvertColorWorldToIPB");
      static uint8_t blockC[29484], blockS[29484];
      void *worldC, *worldS;
      int same = 1;
#if defined(__i386__)
      worldC = cdeclExLeavesStack(exC, &a, 0, &same);
      check(same, "SDKCMCreateColorWorldEx is caller-cleans");
      worldS = stdcallExLeavesStack(exS, &a, 0, &same);
      check(same, "SDKCMCreateColorWorldEx_ removes its 24 bytes");
      /* The refusal has to clean the stack as well, so both the null result and the balance are
         tested. */
      check(stdcallExLeavesStack(exS, &a, 0x80u, &same) == NULL && same,
            "SDKCMCreateColorWorldEx_ refuses an unknown flag");
#else
      worldC = exC(0, &a, NULL, &a, NULL, 0);
      worldS = exS(0, &a, NULL, &a, NULL, 0);
      check(exS(0, &a, NULL, &a, NULL, 0x80u) == NULL,
            "SDKCMCreateColorWorldEx_ refuses an unknown flag");
#endif
      check(worldC != NULL && worldS != NULL,
            "SDKCMCreateColorWorldEx makes a world in both forms");
      check(exC(0, &a, NULL, &a, NULL, 0x80u) == NULL,
            "SDKCMCreateColorWorldEx refuses an unknown flag");
      /* The order of the conditions matters: the blocks are compared only once both worlds exist
         and both calls have reported the full 29484 bytes. */
      check(worldC && worldS && ipb(worldC, blockC) == 29484 &&
                ipb(worldS, blockS) == 29484 &&
                memcmp(blockC, blockS, sizeof blockC) == 0,
            "both forms give the same world");
      dispose(worldC);
      /* The world made by the stdcall form is also released through the plain export, so worlds
         are not tied to the form that created them. */
      dispose(worldS);
      /* A precise world of the profile to itself gives back its input, in
       * both forms; its printer block exists. */
      {
        MatchC match =
            (MatchC)(void *)GetProcAddress(dll, "SDKCMMatchPixelMap");
        uint8_t in[3 * 256], out[3 * 256];
        /* Each map is a single row of 256 RGB pixels without padding, 768 bytes in all. */
        PixelMapView s = {256, 1, 3, 3 * 256, in},
                     d = {256, 1, 3, 3 * 256, out};
        int k;
        void *precise = exC(1, &a, NULL, &a, NULL, 0x1u);
        /* Flags 0x3 add black point compensation (0x2) to the precise flag (0x1). With the same
           profile on both sides the output is still expected to equal the input. */
        void *preciseS = exS(1, &a, NULL, &a, NULL, 0x3u);
        /* The values wrap modulo 256 and differ between channels: the first pixel is 0, 37, 74 and
           the second 112, 149, 186. Swapped channels or shifted pixels would show in the
           comparison, which allows no tolerance. */
        for (k = 0; k < 3 * 256; ++k) in[k] = (uint8_t)(k * 37 + k / 3);
        check(precise != NULL && preciseS != NULL,
              "SDKCMCreateColorWorldEx makes precise worlds in both forms");
        check(precise && match(precise, &s, &d) == 0 &&
                  memcmp(in, out, sizeof in) == 0,
              "a precise world of a profile to itself gives back its input");
        /* This overwrites blockC, which is fine only because the comparison with blockS is already
           done. */
        check(precise && ipb(precise, blockC) == 29484,
              "a precise world has a printer block");
        /* If no precise world could be made, this counts as passed; that failure has already been
           recorded above. */
        check(precise == NULL || exC(1, &a, NULL, &a, NULL, 0x2u) == NULL,
              "black point compensation alone gives null");
        {
          /* 16-bit matching in both forms: the precise world gives back its
           * input, a specified one refuses it and writes nothing. */
          Match16C match16 =
              (Match16C)(void *)GetProcAddress(dll, "SDKCMMatchPixelMap16");
          Match16S match16S =
              (Match16S)(void *)GetProcAddress(dll, "SDKCMMatchPixelMap16_");
          static uint16_t in16[3 * 256], out16[3 * 256], twin16[3 * 256];
          PixelMap16View s16 = {256, 1, 3, 6 * 256, in16},
                         d16 = {256, 1, 3, 6 * 256, out16},
                         t16 = {256, 1, 3, 6 * 256, twin16};
          void *specified = exC(1, &a, NULL, &a, NULL, 0);
          int32_t r, rs;
          /* The product wraps modulo 65536, giving 0, 40503, 15470, 55974 and so on. High and low
             bytes both vary, so a path that kept only 8 bits per sample would not return the
             input. */
          for (k = 0; k < 3 * 256; ++k)
            in16[k] = (uint16_t)((unsigned)k * 40503u + (unsigned)k / 3u);
          memset(twin16, 0x77, sizeof twin16);
#if defined(__i386__)
          r = cdeclMatch16LeavesStack(match16, precise, &s16, &d16, &same);
          check(same, "SDKCMMatchPixelMap16 is caller-cleans");
          rs = stdcallMatch16LeavesStack(match16S, preciseS, &s16, &t16, &same);
          check(same, "SDKCMMatchPixelMap16_ removes its 12 bytes");
#else
          r = match16(precise, &s16, &d16);
          rs = match16S(preciseS, &s16, &t16);
#endif
          check(precise && r == 0 && memcmp(in16, out16, sizeof in16) == 0,
                "a precise world of a profile to itself gives back 16-bit "
                "input");
          check(preciseS && rs == 0 && memcmp(in16, twin16, sizeof in16) == 0,
                "SDKCMMatchPixelMap16_ gives back 16-bit input too");
          /* Both calls below are given out16 as their destination, and twin16 stays as an
             untouched reference. Equal buffers afterwards show that neither refused call wrote a
             sample. */
          memset(out16, 0x77, sizeof out16);
          memset(twin16, 0x77, sizeof twin16);
          check(specified && match16(specified, &s16, &d16) == -1 &&
                    match16S(specified, &s16, &d16) == -1 &&
                    memcmp(out16, twin16, sizeof out16) == 0,
                "a specified world refuses 16-bit maps in both forms");
          dispose(specified);
        }
        dispose(precise);
        dispose(preciseS);
      }
      (void)same;
    }
    /* Closing reports success with a nonzero value, whereas opening reports it with 0. The handles
       are closed after the worlds built from them are disposed of, one through each form. */
    check(closeC(&a) != 0, "SDKCMCloseProfile closes");
    check(closeS(&b) != 0, "SDKCMCloseProfile_ closes");
  }

  /* The function pointers taken from the DLL must not be called after this. */
  FreeLibrary(dll);
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
