/*
 * Builds small phrases for messages, choosing the article from a word's first characters and the
 * noun's ending from its count.
 */
#include "words.h"

#include <cctype>
#include <cstring>

namespace tcmatch {

std::string WithArticle(const std::string &word) {
  if (word.empty()) return word;
  const char first = word[0];
  bool vowel = false;
  if (std::isdigit(static_cast<unsigned char>(first))) {
    // "an 8", "an 11", "an 18" (but "a 1", "a 110").
    size_t digits = 0;
    while (digits < word.size() &&
           std::isdigit(static_cast<unsigned char>(word[digits])))
      ++digits;
    // A leading 8 takes "an" at any length, as in "80"; 11 and 18 do so only as the whole number,
    // so "18-bit" has two digits and gets "an", while "110" has three and gets "a".
    vowel = first == '8' || (digits == 2 && (word.compare(0, 2, "11") == 0 ||
                                             word.compare(0, 2, "18") == 0));
  } else if (word.size() > 1 &&
             std::isupper(static_cast<unsigned char>(first)) &&
             std::isupper(static_cast<unsigned char>(word[1]))) {
    // An abbreviation is read letter by letter: "an RGB", "an XYZ".
    vowel = std::strchr("AEFHILMNORSX", first) != nullptr;
  } else {
    vowel = std::strchr("aeiouAEIOU", first) != nullptr;
  }
  return (vowel ? "an " : "a ") + word;
}

// Zero takes the plural too: "0 files".
std::string CountOf(uint64_t count, const std::string &noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace tcmatch
