/*
 * Starts from a default QFont and changes only families, style hint and pitch.
 */
#include "app/fonts_qt.h"

namespace laminode {

QFont monospace_font() {
    QFont font;
    font.setFamilies(MONO_FAMILIES);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

}  // namespace laminode
