// Placeholder bodies; the profile layer replaces them.
#include "profile/profile.h"
extern "C" {
int32_t SDKCMOpenProfile(const char *, ProfileHandle *) { return -1; }
int32_t SDKCMCloseProfile(ProfileHandle *) { return 0; }
uint32_t SDKCMGetProfileHeader(ProfileHandle *, void *) { return 0; }
uint32_t SDKCMGetTagTableInfo(ProfileHandle *, uint32_t *count, void *) { *count = 0; return 0; }
int32_t SDKCMGetPartialProfileElement(ProfileHandle *, uint32_t, uint32_t, uint32_t *, void *) { return -1; }
}
int FindTag(ProfileHandle *, uint32_t, TagRec *) { return -1; }
