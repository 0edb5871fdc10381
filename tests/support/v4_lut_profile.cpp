/*
 * Samples sRGB to Lab and Lab to sRGB on one grid, wraps each table in a curves-table-curves
 * pipeline and saves both as tags of a version 4 profile. Little CMS picks the tag types when it
 * writes them.
 */
#include "support/v4_lut_profile.h"

#include <lcms2.h>

#include <cstdint>
#include <vector>

bool WriteV4LutProfile(const std::string &path, int points) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigLabData);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Without NOOPTIMIZE, Little CMS may swap the transform for a resampled table, whose error would
  // end up in the nodes.
  cmsHTRANSFORM toLab =
      cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsHTRANSFORM fromLab =
      cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  const int nodes = points * points * points;
  std::vector<uint16_t> a2b(size_t(3 * nodes)), b2a(size_t(3 * nodes));
  for (int n = 0; n < nodes; ++n) {
    uint16_t in[3];
    // The last channel varies fastest, as the colour table expects: with 3 points, node 5 is (0,
    // 1, 2), or 0, 32767, 65535. At least 2 points are needed. The same words then serve as RGB
    // for one table and as encoded Lab for the other.
    for (int k = 2, rest = n; k >= 0; --k, rest /= points)
      in[k] = uint16_t((rest % points) * 65535 / (points - 1));
    cmsDoTransform(toLab, in, &a2b[size_t(3 * n)], 1);
    cmsDoTransform(fromLab, in, &b2a[size_t(3 * n)], 1);
  }
  cmsToneCurve *identity = cmsBuildGamma(nullptr, 1.0);
  // One curve can fill all three places because the stage duplicates its curves, so it is freed
  // just once below.
  cmsToneCurve *curves[3] = {identity, identity, identity};
  cmsPipeline *pipes[2] = {cmsPipelineAlloc(nullptr, 3, 3),
                           cmsPipelineAlloc(nullptr, 3, 3)};
  const std::vector<uint16_t> *tables[2] = {&a2b, &b2a};
  for (int k = 0; k < 2; ++k) {
    cmsPipelineInsertStage(pipes[k], cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsPipelineInsertStage(
        pipes[k], cmsAT_END,
        cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(points), 3, 3,
                               tables[k]->data()));
    cmsPipelineInsertStage(pipes[k], cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, 3, curves));
  }
  // The profile keeps its own copy of a written tag, so the pipelines still have to be freed here.
  cmsWriteTag(h, cmsSigAToB0Tag, pipes[0]);
  cmsWriteTag(h, cmsSigBToA0Tag, pipes[1]);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  const bool saved = cmsSaveProfileToFile(h, path.c_str()) != 0;
  for (cmsPipeline *pipe : pipes) cmsPipelineFree(pipe);
  cmsFreeToneCurve(identity);
  cmsDeleteTransform(toLab);
  cmsDeleteTransform(fromLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(h);
  return saved;
}
