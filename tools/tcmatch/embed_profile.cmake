# Writes a C++ source that holds the bytes of an ICC profile, so that the
# tool carries it: cmake -DINPUT=profile.icc -DOUTPUT=file.cpp -P this.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " body "${body}")
file(WRITE "${OUTPUT}"
"// Made at build time from ${INPUT}; not edited by hand.
#include <cstddef>
#include <cstdint>

namespace tcmatch {

extern const uint8_t kBuiltInSrgb[] = {
    ${body}};
extern const size_t kBuiltInSrgbBytes = ${bytes};

}  // namespace tcmatch
")
