// The fixed-width font of the program's column-aligned text views (module ui_fonts; the file
// name avoids the ui_ prefix that the build reserves for generated forms).
#pragma once

#include <QFont>
#include <QStringList>

namespace laminode {

// Preferred families in order; the first the toolkit can match wins.
inline const QStringList MONO_FAMILIES = {"Menlo", "Consolas", "DejaVu Sans Mono",
                                          "Liberation Mono", "Courier New"};

// A new font on every call: the families above with the monospace style hint and fixed
// pitch, so that any substitution still lands on a fixed-width face; all else default.
QFont monospace_font();

}  // namespace laminode
