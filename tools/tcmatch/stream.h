// A page matched from an image reader into an image writer a band of rows at
// a time, so that the memory a conversion takes does not grow with the
// picture.
#ifndef TCMATCH_STREAM_H
#define TCMATCH_STREAM_H

#include <string>
#include <vector>

#include "image.h"
#include "status.h"
#include "world.h"

namespace tcmatch {

class Progress;

// The seconds each stage of a page was busy. The stages overlap in time:
// decoding, matching and encoding run at once on different bands.
struct StageSeconds {
  double read = 0;   // in the decoder
  double match = 0;  // in the library, divided by the matching threads
  double write = 0;  // in the encoder
};

// Matches the page that `reader` has just begun (described by `in`) into
// the one `writer` has just begun (described by `out`: the width and height
// of `in`, the world's output channels, any depth). The reader decodes on a
// thread of its own into a ring of a few bands, `jobs` threads match the
// bands as they are filled (MatchRows, with `sixteen` as it takes it), and
// this thread gives them to the writer in order: the bytes written are the
// same for every `jobs`. Alpha, when `out` has it, is carried over at
// `out`'s depth. After the last row the reader's FinishPage is called; its
// warnings are added to `warnings`. The first failure stops every stage and
// is returned.
Status MatchPage(const World &world, bool sixteen, ImageReader *reader,
                 const Image &in, ImageWriter *writer, const Image &out,
                 int jobs, Progress *progress, StageSeconds *seconds,
                 std::vector<std::string> *warnings);

// The rows of one band of MatchPage for a page of these descriptions: as
// many as fit in about a megabyte of input and output, at most 32, at least
// one.
int BandRows(const Image &in, const Image &out);

}  // namespace tcmatch

#endif
