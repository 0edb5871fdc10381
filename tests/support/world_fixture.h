// Synthetic colour world blocks for the matching and printer tests: the block
// laid out as core/color_world.h says, filled directly, without profiles.
#ifndef TCM_TESTS_WORLD_FIXTURE_H
#define TCM_TESTS_WORLD_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "api/memory.h"
#include "core/color_world.h"

struct WorldShape {
  int inChannels;
  int outChannels;
  bool curve16;  // the 16-bit input path (three to three only)
  const char *name;
};

// The five kinds of world, one per interleaved/planar kernel pair.
extern const WorldShape kWorldShapes[5];

// The upper-node weight of an 8-bit grid coordinate, and of a 16-bit value
// on the 16-bit path, by the builder's rules.
int32_t WeightForCoordinate(int t, int inChannels);
int32_t Weight16ForValue(int32_t x);

// The bytes of a world's block that 8-bit matching and the printer block
// read: its grid's end (gridOffset + gridBytes), and after it Curve16Tables
// when the world has them, a precise grid world's cell tables, grey axis and
// (three inputs) axis cells, or the tables of a precise world without a
// grid (per channel, or curves-matrix-curves).
size_t WorldBlockSize(const ColorWorld *world);

// Where the part of a precise world's block that 16-bit matching reads lies
// (core/precise_block16.h), offset and size: its axes and, for a per-channel
// world that looks up, its 16-bit tables. {0, 0} for a specified world.
std::pair<size_t, size_t> WorldBlock16Part(const ColorWorld *world);

// Every byte of a world's block (WorldBlockSize); empty (with a test failure)
// when the handle does not lock.
std::vector<uint8_t> BlockBytes(MemHandle handle);

// Whether a kernel code is one of a per-channel precise world's (a lookup or
// a copy, interleaved or planar).
bool IsPerChannelCode(uint32_t code);

// Every 24-bit value as a packed three-channel pixel, channel 0 fastest.
std::vector<uint8_t> AllRgbPixels();

// The planes of a three-to-three printer block (SDKCM_IPB_BYTES) that do
// not hold the identity: plane k's node at lattice (a, b, c) holds input k's
// lattice value, 16 m (255 for m = 16), in 1/16 of a level. 0 for a block
// of the identity.
size_t IdentityBlockMismatches(const std::vector<uint8_t> &block);

// Node address inside a locked block; `l` only for four inputs.
uint8_t *NodeAt(ColorWorld *world, int i, int j, int k, int l = 0);

// A colour world block owned by the test; freed on destruction.
//
// A new world holds the identity: identity input and output tables, nodes
// holding their own coordinates (three inputs: min(8i, 255); four inputs:
// min(16i, 255); a fourth output repeats channel 0), weights by rule, kernel
// codes as the builder chooses them, and on the 16-bit path inVal16[k][r] =
// 257 r with weight16 by rule.
class SyntheticWorld {
 public:
  explicit SyntheticWorld(const WorldShape &shape);
  ~SyntheticWorld();
  SyntheticWorld(const SyntheticWorld &) = delete;
  SyntheticWorld &operator=(const SyntheticWorld &) = delete;

  MemHandle handle() const { return handle_; }
  const WorldShape &shape() const { return shape_; }

  // Random input and output tables, node bytes and (16-bit path) inVal16
  // values with weight16 by rule; the weight table stays by rule.
  void Randomize(uint32_t seed);

  // The block, locked until Unlock.
  ColorWorld *Lock();
  void Unlock();
  Curve16Tables *Curve16(ColorWorld *world);

 private:
  WorldShape shape_;
  MemHandle handle_;
};

#endif  // TCM_TESTS_WORLD_FIXTURE_H
