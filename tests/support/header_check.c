/* Compiled as C: the public header must be valid C, with the map layouts a
 * host written in C relies on (four int32 fields, then the address), at 8
 * and 16 bits. */
#include <stddef.h>

#include "TarvelColorMatch.h"

typedef char pixel_map_layout[offsetof(PixelMap, baseAddr) == 16 ? 1 : -1];
typedef char plane_map_layout[offsetof(PlaneMap, planeAddr) == 16 ? 1 : -1];
typedef char pixel_map16_layout[offsetof(PixelMap16, baseAddr) == 16 ? 1 : -1];
typedef char plane_map16_layout[offsetof(PlaneMap16, planeAddr) == 16 ? 1 : -1];
typedef char
    profile_handle_width[sizeof(ProfileHandle) == sizeof(void *) ? 1 : -1];

int tcm_header_check_c(void);
int tcm_header_check_c(void) {
  ProfileHandle profile = NULL;
  PixelMap map = {0, 0, 3, 0, NULL};
  int32_t (*open_plain)(const char *, ProfileHandle *) = SDKCMOpenProfile;
  int32_t(SDKCM_STDCALL * open_twin)(const char *, ProfileHandle *) =
      SDKCMOpenProfile_;
  PixelMap16 map16 = {0, 0, 3, 0, NULL};
  int32_t(SDKCM_STDCALL * match16_twin)(ColorWorldHandle, const PixelMap16 *,
                                        const PixelMap16 *) =
      SDKCMMatchPixelMap16_;
  (void)profile;
  return map.channels + map16.channels + (open_plain != NULL) +
         (open_twin != NULL) + (match16_twin != NULL);
}
