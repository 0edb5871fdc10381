// Stand-in for the curves plot while its own source is not in the tree.
#include "commands.h"

namespace tcmatch {

Status WriteCurvesPlot(const std::string &path, const uint8_t *,
                       const std::array<int, 5> &) {
  return Status::Fail(path + ": curve plots are not built into this tcmatch");
}

}  // namespace tcmatch
