/* A host as a vendor writes one: C, the public header only, linked against
 * the library as it is shipped (an import library on Windows, the installed
 * shared library and its CMake or pkg-config files on Linux).
 *
 * For each "INTENT SOURCE DESTINATION" triple it prints the same line as
 * tcm_world_digest (digest of 2^24 matched pixels, of the printer block and
 * of 2^22 matched 16-bit pixels), so the two can be compared bit for bit. On
 * the way it calls every export in both forms, the plain one and its
 * underscore twin, and checks that they agree: profile queries, tone curves,
 * two colour worlds built the two ways, interleaved and planar matching at 8
 * and 16 bits (a specified world refusing 16-bit maps in both forms), the
 * printer block, disposal and closing. Exits 1 when a form disagrees or a
 * case fails.
 *
 * Usage: sdk_host INTENT SOURCE DESTINATION [INTENT SOURCE DESTINATION ...]
 * (an intent written P0 to P3 asks for a precise world, B0 to B3 for one with
 * black point compensation, as for tcm_world_digest)
 *
 * Built with TCM_HOST_KERNEL32_ONLY it needs no C runtime at all: memory,
 * output and the command line come from KERNEL32.dll (for linkers that have
 * only the library's import library and kernel32's). */
#include <stddef.h>
#include <stdint.h>

#include "TarvelColorMatch.h"

/* ---- The little this host needs of its platform -------------------------- */

#ifdef TCM_HOST_KERNEL32_ONLY

#define KERNEL32 __declspec(dllimport)
KERNEL32 void __stdcall ExitProcess(unsigned int code);
KERNEL32 void *__stdcall GetStdHandle(unsigned long which);
KERNEL32 int __stdcall WriteFile(void *file, const void *bytes,
                                 unsigned long count, unsigned long *written,
                                 void *overlapped);
KERNEL32 void *__stdcall VirtualAlloc(void *address, size_t size,
                                      unsigned long type,
                                      unsigned long protect);
KERNEL32 int __stdcall VirtualFree(void *address, size_t size,
                                   unsigned long type);
KERNEL32 char *__stdcall GetCommandLineA(void);

/* The compiler may turn loops into calls of these even without a C runtime. */
void *memset(void *d, int c, size_t n);
void *memcpy(void *d, const void *s, size_t n);
void *memset(void *d, int c, size_t n) {
  volatile uint8_t *p = (volatile uint8_t *)d;
  while (n--) *p++ = (uint8_t)c;
  return d;
}
void *memcpy(void *d, const void *s, size_t n) {
  volatile uint8_t *p = (volatile uint8_t *)d;
  const uint8_t *q = (const uint8_t *)s;
  while (n--) *p++ = *q++;
  return d;
}

static void *hostAlloc(size_t bytes) {
  return VirtualAlloc(NULL, bytes, 0x3000 /* reserve, commit */,
                      0x04 /* read-write */);
}
static void hostFree(void *p) {
  if (p) VirtualFree(p, 0, 0x8000 /* release */);
}
static void hostWrite(const char *text) {
  unsigned long n = 0, written = 0;
  while (text[n]) ++n;
  WriteFile(GetStdHandle((unsigned long)-11 /* standard output */), text, n,
            &written, NULL);
}

#else

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void *hostAlloc(size_t bytes) { return malloc(bytes); }
static void hostFree(void *p) { free(p); }
static void hostWrite(const char *text) {
  fputs(text, stdout);
  fflush(stdout);
}

#endif

/* ---- Small helpers of its own, so both builds share every line below ----- */

static int failures;

static int bytesEqual(const void *a, const void *b, size_t n) {
  const uint8_t *p = (const uint8_t *)a, *q = (const uint8_t *)b;
  size_t i;
  for (i = 0; i < n; ++i)
    if (p[i] != q[i]) return 0;
  return 1;
}

static void fail(const char *what, const char *a, const char *b) {
  ++failures;
  hostWrite("FAILED: ");
  hostWrite(what);
  hostWrite(" (");
  hostWrite(a);
  hostWrite(" ");
  hostWrite(b);
  hostWrite(")\n");
}

static void hex64(uint64_t v, char out[17]) {
  static const char digits[] = "0123456789abcdef";
  int i;
  for (i = 15; i >= 0; --i) {
    out[i] = digits[v & 15u];
    v >>= 4;
  }
  out[16] = 0;
}

static int parseInt(const char *s) {
  int v = 0, sign = 1;
  if (*s == '-') {
    sign = -1;
    ++s;
  }
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return sign * v;
}

static uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

#define FNV_BASIS 0xCBF29CE484222325ull
#define SIDE 4096 /* 4096 x 4096 = 2^24 pixels, as tcm_world_digest */
#define PLANE_ROWS 64
#define ROWS16 1024 /* 4096 x 1024 = 2^22 16-bit pixels */

/* Pixel i of the 16-bit digests (tools/world_digest.h's DigestPixel16). */
static void digestPixel16(uint32_t i, int channels, uint16_t *p) {
  static const uint32_t mix[4] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du,
                                  0x27D4EB2Fu};
  const uint32_t j = (i & 3u) == 3u ? i - 1u : i;
  int k;
  for (k = 0; k < channels; ++k) p[k] = (uint16_t)(((j + 1u) * mix[k]) >> 16);
}

/* ---- Both forms of every export on one case ------------------------------ */

/* Header, tag table and a partial tag read through both forms of each query
 * on two handles of one file. */
static void compareProfileQueries(ProfileHandle *a, ProfileHandle *b,
                                  const char *path) {
  uint8_t headerA[128], headerB[128], partA[64], partB[64];
  uint32_t countA = 0, countB = 0, sizeA = 0, sizeB = 0, tag;
  uint8_t *tableA, *tableB;
  if (SDKCMGetProfileHeader(a, headerA) != SDKCMGetProfileHeader_(b, headerB) ||
      !bytesEqual(headerA, headerB, sizeof headerA))
    fail("SDKCMGetProfileHeader and its twin disagree", path, "");

  if (SDKCMGetTagTableInfo(a, &countA, NULL) !=
          SDKCMGetTagTableInfo_(b, &countB, NULL) ||
      countA != countB || countA == 0) {
    fail("SDKCMGetTagTableInfo and its twin disagree on the count", path, "");
    return;
  }
  tableA = (uint8_t *)hostAlloc(4 + 12 * (size_t)countA);
  tableB = (uint8_t *)hostAlloc(4 + 12 * (size_t)countA);
  SDKCMGetTagTableInfo(a, &countA, tableA);
  SDKCMGetTagTableInfo_(b, &countB, tableB);
  if (!bytesEqual(tableA, tableB, 4 + 12 * (size_t)countA))
    fail("SDKCMGetTagTableInfo and its twin fill different tables", path, "");

  /* The first tag of the table, whatever it is: its size, then its first
   * bytes (the type signature and what follows). */
  tag = *(const uint32_t *)(tableA + 4);
  if (SDKCMGetPartialProfileElement(a, tag, 0, &sizeA, NULL) != 0 ||
      SDKCMGetPartialProfileElement_(b, tag, 0, &sizeB, NULL) != 0 ||
      sizeA != sizeB || sizeA != *(const uint32_t *)(tableA + 12))
    fail("SDKCMGetPartialProfileElement sizes disagree", path, "");
  sizeA = sizeB = sizeof partA;
  memset(partA, 1, sizeof partA);
  memset(partB, 2, sizeof partB);
  if (SDKCMGetPartialProfileElement(a, tag, 0, &sizeA, partA) != 0 ||
      SDKCMGetPartialProfileElement_(b, tag, 0, &sizeB, partB) != 0 ||
      sizeA != sizeB || !bytesEqual(partA, partB, sizeA))
    fail("SDKCMGetPartialProfileElement reads disagree", path, "");
  if (SDKCMGetPartialProfileElement_(b, 0x21212121u /* '!!!!' */, 0, &sizeB,
                                     NULL) != -1)
    fail("SDKCMGetPartialProfileElement_ finds a tag that is not there", path,
         "");
  hostFree(tableA);
  hostFree(tableB);
}

/* Planar matching of the first rows of `input` through both forms must give
 * what interleaved matching gave for them. */
static void comparePlanar(ColorWorldHandle plain, ColorWorldHandle twin,
                          const uint8_t *input, const uint8_t *expected, int in,
                          int out, const char *src, const char *dst) {
  const size_t pixels = (size_t)SIDE * PLANE_ROWS;
  uint8_t *planesIn, *planesOut;
  PlaneMap s, d;
  size_t i;
  int c, form;
  if (in < 3 || in > 4 || out < 3 || out > 4) return; /* reported already */
  planesIn = (uint8_t *)hostAlloc(pixels * 4);
  planesOut = (uint8_t *)hostAlloc(pixels * 4 * 2);
  s.width = d.width = SIDE;
  s.height = d.height = PLANE_ROWS;
  s.rowBytes = d.rowBytes = SIDE;
  s.channels = in;
  d.channels = out;
  for (c = 0; c < 4; ++c)
    s.planeAddr[c] = c < in ? planesIn + pixels * (size_t)c : NULL;
  for (i = 0; i < pixels; ++i)
    for (c = 0; c < in; ++c)
      planesIn[pixels * (size_t)c + i] = input[i * (size_t)in + (size_t)c];
  for (form = 0; form < 2; ++form) {
    uint8_t *base = planesOut + pixels * 4 * (size_t)form;
    int32_t r;
    for (c = 0; c < 4; ++c)
      d.planeAddr[c] = c < out ? base + pixels * (size_t)c : NULL;
    memset(base, 0xA5, pixels * 4);
    r = form == 0 ? SDKCMMatchPlaneMap(plain, &s, &d)
                  : SDKCMMatchPlaneMap_(twin, &s, &d);
    if (r != 0) {
      fail(form == 0 ? "SDKCMMatchPlaneMap refused"
                     : "SDKCMMatchPlaneMap_ refused",
           src, dst);
      continue;
    }
    for (i = 0; i < pixels; ++i)
      for (c = 0; c < out; ++c)
        if (base[pixels * (size_t)c + i] !=
            expected[i * (size_t)out + (size_t)c]) {
          fail(form == 0 ? "SDKCMMatchPlaneMap differs from interleaved"
                         : "SDKCMMatchPlaneMap_ differs from interleaved",
               src, dst);
          i = pixels;
          break;
        }
  }
  hostFree(planesIn);
  hostFree(planesOut);
}

/* Both forms of the 16-bit exports: a precise world matches the 16-bit
 * pixels alike interleaved and planar (the first rows), a specified world
 * refuses them in every form, writing nothing. Writes the digest of the
 * interleaved result, or "refused", to `text`. */
static void compare16(ColorWorldHandle plain, ColorWorldHandle twin,
                      int precise, int in, int out, const char *src,
                      const char *dst, char text[17]) {
  const size_t pixels = (size_t)SIDE * ROWS16;
  const size_t planePixels = (size_t)SIDE * PLANE_ROWS;
  uint16_t *input = (uint16_t *)hostAlloc(pixels * 2 * (size_t)in);
  uint16_t *outPlain = (uint16_t *)hostAlloc(pixels * 2 * (size_t)out);
  uint16_t *outTwin = (uint16_t *)hostAlloc(pixels * 2 * (size_t)out);
  uint16_t *planesIn = (uint16_t *)hostAlloc(planePixels * 2 * 4);
  uint16_t *planesOut = (uint16_t *)hostAlloc(planePixels * 2 * 4);
  PixelMap16 s, d;
  PlaneMap16 ps, pd;
  int32_t r[4];
  size_t i;
  int c, form;
  if (!input || !outPlain || !outTwin || !planesIn || !planesOut) {
    fail("out of memory", src, dst);
    text[0] = 0;
    return;
  }
  for (i = 0; i < pixels; ++i)
    digestPixel16((uint32_t)i, in, input + i * (size_t)in);
  s.width = d.width = SIDE;
  s.height = d.height = ROWS16;
  s.channels = in;
  d.channels = out;
  s.rowBytes = 2 * SIDE * in;
  d.rowBytes = 2 * SIDE * out;
  s.baseAddr = input;
  memset(outPlain, 0x5A, pixels * 2 * (size_t)out);
  memset(outTwin, 0x5A, pixels * 2 * (size_t)out);
  d.baseAddr = outPlain;
  r[0] = SDKCMMatchPixelMap16(plain, &s, &d);
  d.baseAddr = outTwin;
  r[1] = SDKCMMatchPixelMap16_(twin, &s, &d);

  ps.width = pd.width = SIDE;
  ps.height = pd.height = PLANE_ROWS;
  ps.rowBytes = pd.rowBytes = 2 * SIDE;
  ps.channels = in;
  pd.channels = out;
  for (c = 0; c < 4; ++c) {
    ps.planeAddr[c] = c < in ? planesIn + planePixels * (size_t)c : NULL;
    pd.planeAddr[c] = c < out ? planesOut + planePixels * (size_t)c : NULL;
  }
  for (i = 0; i < planePixels; ++i)
    for (c = 0; c < in; ++c)
      planesIn[planePixels * (size_t)c + i] = input[i * (size_t)in + (size_t)c];
  for (form = 0; form < 2; ++form) {
    memset(planesOut, 0xA5, planePixels * 2 * 4);
    r[2 + form] = form == 0 ? SDKCMMatchPlaneMap16(plain, &ps, &pd)
                            : SDKCMMatchPlaneMap16_(twin, &ps, &pd);
    if (r[2 + form] != 0) continue;
    for (i = 0; i < planePixels; ++i)
      for (c = 0; c < out; ++c)
        if (planesOut[planePixels * (size_t)c + i] !=
            outPlain[i * (size_t)out + (size_t)c]) {
          fail(form == 0 ? "SDKCMMatchPlaneMap16 differs from interleaved"
                         : "SDKCMMatchPlaneMap16_ differs from interleaved",
               src, dst);
          i = planePixels;
          break;
        }
  }
  if (precise) {
    if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0)
      fail("a 16-bit match of a precise world refused", src, dst);
    if (!bytesEqual(outPlain, outTwin, pixels * 2 * (size_t)out))
      fail("SDKCMMatchPixelMap16 and its twin match differently", src, dst);
    hex64(fnv1a(FNV_BASIS, (const uint8_t *)outPlain, pixels * 2 * (size_t)out),
          text);
  } else {
    if (r[0] != -1 || r[1] != -1 || r[2] != -1 || r[3] != -1)
      fail("a specified world takes 16-bit maps", src, dst);
    for (i = 0; i < pixels * (size_t)out; ++i)
      if (outPlain[i] != 0x5A5A || outTwin[i] != 0x5A5A) {
        fail("a refused 16-bit match wrote", src, dst);
        break;
      }
    memcpy(text, "refused", 8);
  }
  hostFree(input);
  hostFree(outPlain);
  hostFree(outTwin);
  hostFree(planesIn);
  hostFree(planesOut);
}

static void runCase(const char *intentText, const char *src, const char *dst) {
  const uint32_t flags =
      intentText[0] == 'P' ? SDKCM_WORLD_PRECISE
      : intentText[0] == 'B'
          ? SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION
          : 0u;
  const int32_t intent = parseInt(flags ? intentText + 1 : intentText);
  ProfileHandle srcA = NULL, srcB = NULL, dstA = NULL, dstB = NULL;
  ColorWorldHandle plain, twin, exPlain, exTwin;
  int in, out;
  size_t inBytes, outBytes;
  uint8_t *input, *outPlain, *outTwin, *blockPlain, *blockTwin;
  PixelMap s, d;
  uint32_t i;
  uint64_t pixelDigest, blockDigest = 0;
  char line[64], pixels16[17];
  int32_t blockSize;

  if (SDKCMOpenProfile(src, &srcA) != 0 || SDKCMOpenProfile_(src, &srcB) != 0 ||
      SDKCMOpenProfile(dst, &dstA) != 0 || SDKCMOpenProfile_(dst, &dstB) != 0) {
    fail("a profile does not open in both forms", src, dst);
    return;
  }
  compareProfileQueries(&srcA, &srcB, src);
  compareProfileQueries(&dstA, &dstB, dst);

  if (flags) {
    plain = SDKCMCreateColorWorldEx(intent, &srcA, NULL, &dstA, NULL, flags);
    twin = SDKCMCreateColorWorldEx_(intent, &srcB, NULL, &dstB, NULL, flags);
  } else {
    plain = SDKCMCreateColorWorld(intent, &srcA, NULL, &dstA, NULL);
    twin = SDKCMCreateColorWorld_(intent, &srcB, NULL, &dstB, NULL);
  }
  /* The extended creation is the same world again, in both forms (with flags
   * 0, SDKCMCreateColorWorld's). */
  exPlain = SDKCMCreateColorWorldEx(intent, &srcA, NULL, &dstA, NULL, flags);
  exTwin = SDKCMCreateColorWorldEx_(intent, &srcB, NULL, &dstB, NULL, flags);
  if (SDKCMCreateColorWorldEx(intent, &srcA, NULL, &dstA, NULL, 0x100u) ||
      SDKCMCreateColorWorldEx_(intent, &srcB, NULL, &dstB, NULL, 0x100u))
    fail("SDKCMCreateColorWorldEx accepts an unknown flag", src, dst);
  if (SDKCMCloseProfile(&srcA) == 0 || SDKCMCloseProfile_(&srcB) == 0 ||
      SDKCMCloseProfile(&dstA) == 0 || SDKCMCloseProfile_(&dstB) == 0)
    fail("a profile does not close in both forms", src, dst);
  if (!plain || !twin) {
    fail("no colour world", src, dst);
    SDKCMDisposeColorWorld(plain);
    SDKCMDisposeColorWorld_(twin);
    SDKCMDisposeColorWorld(exPlain);
    SDKCMDisposeColorWorld_(exTwin);
    return;
  }
  in = SDKCMGetNumsOfInPixComp(plain);
  out = SDKCMGetNumsOfOutPixComp(plain);
  if (in != SDKCMGetNumsOfInPixComp_(twin) ||
      out != SDKCMGetNumsOfOutPixComp_(twin) || (in != 3 && in != 4) ||
      (out != 3 && out != 4))
    fail("channel counts disagree", src, dst);

  /* The input of tcm_world_digest: every RGB colour for three inputs, a fixed
   * spread of the fourth channel for four. */
  inBytes = (size_t)SIDE * SIDE * (size_t)in;
  outBytes = (size_t)SIDE * SIDE * (size_t)out;
  input = (uint8_t *)hostAlloc(inBytes);
  outPlain = (uint8_t *)hostAlloc(outBytes);
  outTwin = (uint8_t *)hostAlloc(outBytes);
  blockPlain = (uint8_t *)hostAlloc(SDKCM_IPB_BYTES);
  blockTwin = (uint8_t *)hostAlloc(SDKCM_IPB_BYTES);
  if (!input || !outPlain || !outTwin || !blockPlain || !blockTwin) {
    fail("out of memory", src, dst);
    return;
  }
  for (i = 0; i < (uint32_t)SIDE * SIDE; ++i) {
    uint8_t *p = input + (size_t)i * (size_t)in;
    p[0] = (uint8_t)i;
    p[1] = (uint8_t)(i >> 8);
    p[2] = (uint8_t)(i >> 16);
    if (in == 4) p[3] = (uint8_t)((i * 2654435761u) >> 24);
  }
  s.width = d.width = SIDE;
  s.height = d.height = SIDE;
  s.channels = in;
  s.rowBytes = SIDE * in;
  s.baseAddr = input;
  d.channels = out;
  d.rowBytes = SIDE * out;
  d.baseAddr = outPlain;
  if (SDKCMMatchPixelMap(plain, &s, &d) != 0)
    fail("SDKCMMatchPixelMap refused", src, dst);
  d.baseAddr = outTwin;
  if (SDKCMMatchPixelMap_(twin, &s, &d) != 0)
    fail("SDKCMMatchPixelMap_ refused", src, dst);
  if (!bytesEqual(outPlain, outTwin, outBytes))
    fail("SDKCMMatchPixelMap and its twin match differently", src, dst);
  pixelDigest = fnv1a(FNV_BASIS, outPlain, outBytes);
  comparePlanar(plain, twin, input, outPlain, in, out, src, dst);
  d.baseAddr = outTwin;
  if (!exPlain || SDKCMMatchPixelMap(exPlain, &s, &d) != 0 ||
      !bytesEqual(outPlain, outTwin, outBytes))
    fail("SDKCMCreateColorWorldEx matches differently", src, dst);
  memset(outTwin, 0, outBytes);
  if (!exTwin || SDKCMMatchPixelMap_(exTwin, &s, &d) != 0 ||
      !bytesEqual(outPlain, outTwin, outBytes))
    fail("SDKCMCreateColorWorldEx_ matches differently", src, dst);

  memset(blockPlain, 0, SDKCM_IPB_BYTES);
  memset(blockTwin, 0, SDKCM_IPB_BYTES);
  blockSize = SDKCMConvertColorWorldToIPB(plain, blockPlain);
  if (blockSize != SDKCMConvertColorWorldToIPB_(twin, blockTwin) ||
      blockSize != SDKCMConvertColorWorldToIPB_(twin, NULL) ||
      !bytesEqual(blockPlain, blockTwin, SDKCM_IPB_BYTES))
    fail("SDKCMConvertColorWorldToIPB and its twin disagree", src, dst);
  if (blockSize == SDKCM_IPB_BYTES)
    blockDigest = fnv1a(FNV_BASIS, blockPlain, SDKCM_IPB_BYTES);
  memset(blockTwin, 0, SDKCM_IPB_BYTES);
  if (SDKCMConvertColorWorldToIPB_(exTwin, blockTwin) != blockSize ||
      !bytesEqual(blockPlain, blockTwin, SDKCM_IPB_BYTES))
    fail("SDKCMCreateColorWorldEx_ gives another block", src, dst);
  SDKCMDisposeColorWorld(exPlain);
  SDKCMDisposeColorWorld_(exTwin);

  /* The 8-bit buffers are not needed any more. */
  hostFree(input);
  hostFree(outPlain);
  hostFree(outTwin);
  input = outPlain = outTwin = NULL;
  compare16(plain, twin, flags != 0, in, out, src, dst, pixels16);

  SDKCMDisposeColorWorld(plain);
  SDKCMDisposeColorWorld_(twin);

  hostWrite(intentText);
  hostWrite(" ");
  hostWrite(src);
  hostWrite(" ");
  hostWrite(dst);
  hostWrite(" pixels ");
  hex64(pixelDigest, line);
  hostWrite(line);
  hostWrite(" block ");
  hex64(blockDigest, line);
  hostWrite(line);
  hostWrite(" pixels16 ");
  hostWrite(pixels16);
  hostWrite("\n");
  hostFree(blockPlain);
  hostFree(blockTwin);
}

/* The tone-curve builder in both forms; the twin given exponents with high
 * bits set, which neither form reads. */
static void compareToneCurves(void) {
  uint8_t plain[SDKCM_TONE_CURVE_SET_BYTES], twin[SDKCM_TONE_CURVE_SET_BYTES];
  int i;
  memset(plain, 0, sizeof plain);
  memset(twin, 1, sizeof twin);
  if (SDKCMCreatLUT(100, 220, 45, 100, 300, plain) != 256 ||
      SDKCMCreatLUT_(0x10000 + 100, 0x7F0000 + 220, 45, 100, 300, twin) !=
          256 ||
      !bytesEqual(plain, twin, sizeof plain))
    fail("SDKCMCreatLUT and its twin disagree", "", "");
  for (i = 0; i < 256; ++i)
    if (plain[i] != i || plain[768 + i] != i) break;
  if (i != 256) fail("exponent 100 is not the identity curve", "", "");
}

static int run(int argc, char **argv) {
  int i;
  if (argc < 4 || (argc - 1) % 3 != 0) {
    hostWrite("usage: sdk_host INTENT SOURCE DESTINATION [...]\n");
    return 2;
  }
  compareToneCurves();
  for (i = 1; i + 2 < argc; i += 3) runCase(argv[i], argv[i + 1], argv[i + 2]);
  return failures ? 1 : 0;
}

#ifdef TCM_HOST_KERNEL32_ONLY

/* The process entry point: splits the command line (blanks separate words,
 * double quotes group them) and exits through kernel32. */
void HostStart(void);
void HostStart(void) {
  static char *argv[64];
  char *p = GetCommandLineA();
  int argc = 0;
  while (*p && argc < 63) {
    char *w;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    w = p;
    argv[argc++] = w;
    while (*p && *p != ' ' && *p != '\t') {
      if (*p == '"') {
        ++p;
        while (*p && *p != '"') *w++ = *p++;
        if (*p) ++p;
      } else {
        *w++ = *p++;
      }
    }
    if (*p) ++p;
    *w = 0;
  }
  argv[argc] = NULL;
  ExitProcess((unsigned int)run(argc, argv));
}

#else

int main(int argc, char **argv) { return run(argc, argv); }

#endif
