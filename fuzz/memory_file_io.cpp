// The file layer over registered buffers. A handle is the address of an open
// record (the bytes, their size and the position), taken from a fixed pool so
// that opening needs no allocation and the memory layer's counts stay those
// of the library alone.
#include "fuzz/memory_file_io.h"

#include <cstring>
#include <mutex>

#include "profile/file_io.h"

namespace {

// A registered name and the bytes it stands for. The name is copied in, but `data` is only
// borrowed from the caller.
struct NamedFile {
  char name[64];
  const uint8_t *data;
  size_t size;
  bool used;
};

struct OpenFile {
  const uint8_t *data;
  uint64_t size;
  uint64_t position;
  bool used;
};

constexpr int kOpenSlots = 64;

// Guards the slots of both tables. Seek, read and size work on an open record without taking it,
// so one handle must not be shared between threads unsynchronised.
std::mutex gMutex;
NamedFile gNamed[kMemoryFileSlots];
OpenFile gOpen[kOpenSlots];

OpenFile *fileOf(ProfileHandle *ref) { return static_cast<OpenFile *>(*ref); }

// The caller must hold gMutex; it is not recursive, so locking here again would deadlock.
NamedFile *findNamed(const char *name) {
  for (NamedFile &f : gNamed)
    if (f.used && std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

}  // namespace

bool RegisterMemoryFile(const char *name, const uint8_t *data, size_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (std::strlen(name) >= sizeof gNamed[0].name) return false;
  // A name already present keeps its slot, so names stay unique and registering again works even
  // when the table is full.
  NamedFile *f = findNamed(name);
  for (int i = 0; !f && i < kMemoryFileSlots; ++i)
    if (!gNamed[i].used) f = &gNamed[i];
  if (!f) return false;
  std::strcpy(f->name, name);
  f->data = data;
  f->size = size;
  f->used = true;
  return true;
}

// Profiles already open are unaffected, as each record holds its own pointer and size.
void ForgetMemoryFile(const char *name) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (NamedFile *f = findNamed(name)) f->used = false;
}

int OpenMemoryFileCount() {
  std::lock_guard<std::mutex> lock(gMutex);
  int n = 0;
  for (const OpenFile &f : gOpen) n += f.used;
  return n;
}

int OpenProfileFile(const char *fileName, ProfileHandle *ref) {
  if (!fileName) return -1;
  std::lock_guard<std::mutex> lock(gMutex);
  const NamedFile *named = findNamed(fileName);
  if (!named) return -1;
  for (OpenFile &f : gOpen) {
    if (f.used) continue;
    f.data = named->data;
    f.size = named->size;
    f.position = 0;
    f.used = true;
    *ref = &f;
    return 0;
  }
  return -1;
}

void SeekProfile(ProfileHandle *ref, uint64_t position) {
  fileOf(ref)->position = position;
}

void ReadProfile(ProfileHandle *ref, void *buffer, uint32_t *count) {
  OpenFile *f = fileOf(ref);
  uint64_t n = 0;
  // A seek may go past the end, where the subtraction would wrap. With size 100 and count 20,
  // position 90 reads 10 bytes and position 200 reads 0.
  if (f->position < f->size) {
    n = f->size - f->position;
    if (n > *count) n = *count;
    std::memcpy(buffer, f->data + f->position, static_cast<size_t>(n));
  }
  f->position += n;
  *count = static_cast<uint32_t>(n);
}

uint64_t ProfileFileSize(ProfileHandle *ref) { return fileOf(ref)->size; }

int CloseProfileFile(ProfileHandle *ref) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile *f = fileOf(ref);
  // Closing a record that is already free returns 0.
  if (f < gOpen || f >= gOpen + kOpenSlots || !f->used) return 0;
  f->used = false;
  return 1;
}
