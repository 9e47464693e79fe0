#include "ce/errno_text.h"

#include <string.h>

namespace ce {

std::string ErrnoText(int error) {
  // The GNU strerror_r returns its text, which may or may not be in the buffer given.
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

std::string ErrnoText(const std::string& what, int error) { return what + ": " + ErrnoText(error); }

}  // namespace ce
