#pragma once
// The process's one LibraryInstance, made when the library is loaded; for the C entry points
// that live outside exports.cpp.

#include "library_instance.h"

namespace qdx {

LibraryInstance& ProcessInstance();

}  // namespace qdx
