#pragma once
// QuorlinCPL: a control-panel applet with two entries, "KMT Panel" and "Scanner Setting".

#include <cstdint>

#define QUORLINCPL_EXPORT __attribute__((visibility("default")))

extern "C" {
// The control panel's one entry point; see cpanel/cpl.h for the messages and the record.
QUORLINCPL_EXPORT int32_t CPlApplet(void* controlPanelWindow, uint32_t message, intptr_t param1,
                                    intptr_t param2);
}

// Kept for binary compatibility; it has no data and nothing uses it.
class QUORLINCPL_EXPORT CQuorlinCPL {
 public:
  CQuorlinCPL& operator=(const CQuorlinCPL& other);
};
