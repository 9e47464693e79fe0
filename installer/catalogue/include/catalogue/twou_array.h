#pragma once
// A growable array of rows, each a growable array of text strings (UTF-8).

#include <string>
#include <vector>

namespace installer {

using TwouArray = std::vector<std::vector<std::string>>;

}  // namespace installer
