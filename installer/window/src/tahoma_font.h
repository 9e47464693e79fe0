#pragma once
// The window is designed in Tahoma. Where the system's fonts lack it, the font of Debian's
// fonts-wine (Tahoma's metrics, outside the font configuration's folders) is loaded for the
// program, so that the captions fit their controls as designed rather than in a wider fallback.

namespace installer {

// Makes "Tahoma" known to the program; true when it is. Needs a QGuiApplication; idempotent.
bool LoadTahoma();

}  // namespace installer
