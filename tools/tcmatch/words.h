// Small pieces of English for messages.
#ifndef TCMATCH_WORDS_H
#define TCMATCH_WORDS_H

#include <cstdint>
#include <string>

namespace tcmatch {

// "an RGB", "a CMYK", "a gray", "an 8-bit": the word with its indefinite
// article, by how it is read (an abbreviation letter by letter).
std::string WithArticle(const std::string &word);

// "1 file", "3 files": a count and its noun (plural by an "s").
std::string CountOf(uint64_t count, const std::string &noun);

}  // namespace tcmatch

#endif
