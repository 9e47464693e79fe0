#pragma once

#include "ce/resources.h"

namespace quorlincpl {

// The strings (language 1033) and icons compiled into the applet.
extern const ce::ResourceModule kAppletResources;

}  // namespace quorlincpl
