// The constants of the ICC profile format that the library reads: header
// offsets, signatures of colour spaces, classes and tag types, the rendering
// intents, the PCS illuminant, and the readers of its fixed-point numbers.
// Profile data are big-endian (profile/byte_order.h); a "host word" is a
// 32-bit field of SDKCMGetProfileHeader's converted header.
#ifndef TCM_PROFILE_ICC_FORMAT_H
#define TCM_PROFILE_ICC_FORMAT_H

#include <cstdint>
#include <cstring>

#include "profile/byte_order.h"

// Profile file layout.
constexpr uint32_t kProfileHeaderBytes = 128;
constexpr uint32_t kTagCountOffset = 128;
constexpr uint32_t kTagTableOffset = 132;
constexpr uint32_t kTagRecBytes = 12;

// Header field offsets.
constexpr uint32_t kHeaderVersion = 8;
constexpr uint32_t kHeaderClass = 12;
constexpr uint32_t kHeaderColorSpace = 16;
constexpr uint32_t kHeaderConnectionSpace = 20;
constexpr uint32_t kHeaderCreator = 80;

// Version 4.0.0 as the header's version field holds it.
constexpr uint32_t kVersion4 = 0x04000000;

// Data and connection spaces.
constexpr uint32_t kRgbSpace = Sig("RGB ");
constexpr uint32_t kCmykSpace = Sig("CMYK");
constexpr uint32_t kLabSpace = Sig("Lab ");
constexpr uint32_t kXyzSpace = Sig("XYZ ");

// Profile classes.
constexpr uint32_t kDisplayClass = Sig("mntr");
constexpr uint32_t kOutputClass = Sig("prtr");
constexpr uint32_t kLinkClass = Sig("link");
constexpr uint32_t kAbstractClass = Sig("abst");
constexpr uint32_t kNamedColourClass = Sig("nmcl");

// Tag types.
constexpr uint32_t kXyzType = Sig("XYZ ");
constexpr uint32_t kCurvType = Sig("curv");
constexpr uint32_t kParaType = Sig("para");
constexpr uint32_t kLut16Type = Sig("mft2");
constexpr uint32_t kLut8Type = Sig("mft1");
constexpr uint32_t kLutAToBType = Sig("mAB ");
constexpr uint32_t kLutBToAType = Sig("mBA ");

constexpr uint32_t kMediaWhiteSig = Sig("wtpt");

// Rendering intents.
constexpr int32_t kPerceptual = 0;
constexpr int32_t kRelativeColorimetric = 1;
constexpr int32_t kSaturation = 2;
constexpr int32_t kAbsoluteColorimetric = 3;
constexpr int kIntentCount = 4;

// The ICC D50 illuminant, the white of PCS XYZ (Y of the perfect diffuser
// 1.0).
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// s15Fixed16Number: a signed 32-bit count of 1/65536.
constexpr double kFixed16Unit = 65536.0;
inline double S15Fixed16At(const uint8_t *p) {
  return static_cast<int32_t>(ReadBE32(p)) / kFixed16Unit;
}

// The 32-bit field at `p` of a header in host order.
inline uint32_t HostWordAt(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

#endif  // TCM_PROFILE_ICC_FORMAT_H
