#include "share_modes.h"

namespace rapi::terminal {
namespace {

// Whether an open that lets others do `share` tolerates `other` doing what it does.
bool Tolerates(uint32_t share, const OpenMode& other) {
  return (!other.reads || (share & kFileShareRead)) && (!other.writes || (share & kFileShareWrite));
}

}  // namespace

bool SharingAllows(const OpenMode& held, const OpenMode& wanted) {
  return Tolerates(held.share, wanted) && Tolerates(wanted.share, held);
}

}  // namespace rapi::terminal
