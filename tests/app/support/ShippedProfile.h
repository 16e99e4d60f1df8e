#pragma once
// The shipped profile ("resources/default.xml"), as it is or with changes.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace folio::test {

// One change of a profile's text: From, where it first stands, becomes To.
using TProfileEdit = std::pair<std::string, std::string>;

inline std::string ShippedProfile() { return ReadFileBytes(SourceDir() / "resources/default.xml"); }

// Text with each of Edits made in order; the Froms it does not hold are
// added to Missing (when given) and change nothing.
inline std::string EditedProfile(std::string Text, const std::vector<TProfileEdit>& Edits,
                                 std::vector<std::string>* Missing = nullptr) {
  for (const auto& [from, to] : Edits) {
    const size_t at = Text.find(from);
    if (at == std::string::npos) {
      if (Missing) Missing->push_back(from);
      continue;
    }
    Text.replace(at, from.size(), to);
  }
  return Text;
}

}  // namespace folio::test
