/*
 * Looks for the family among the known fonts and loads the fallback files only when it is missing.
 */
#include "tahoma_font.h"

#include <QFontDatabase>
#include <QStringList>

#include "installer/trace.h"

namespace installer {

bool LoadTahoma() {
  // A static's initializer runs once, so later calls neither load nor trace again.
  static const bool known = [] {
    if (QFontDatabase::families().contains("Tahoma")) return true;
    bool loaded = false;
    // The load stands before `|| loaded`, so the bold file is tried even after the regular one
    // succeeded; either is enough.
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
      loaded = QFontDatabase::addApplicationFont(QString::fromUtf8(file)) >= 0 || loaded;
    if (!loaded) Trace("Шрифт Tahoma не найден (пакет fonts-wine)");
    return loaded;
  }();
  return known;
}

}  // namespace installer
