/*
 * Builds the HTML fragments of the About box and the licence box by joining strings. Names and
 * version texts come in as plain text and are escaped here, while the rights text comes in as
 * finished markup, since rights_notice has already escaped the holder. The overloads without
 * parameters pass this build's app_version values to the ones with parameters, which hold the
 * layout.
 */
#include "app/about_text.h"

#include "app/app_version.h"

namespace laminode {

// Works byte by byte, which leaves UTF-8 intact because no byte of a multi-byte character equals
// one of the four ASCII characters. Escape a text once: "A<B" gives "A&lt;B", and a second pass
// would give "A&amp;lt;B", which shows the entity itself.
std::string html_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string rights_notice(std::string_view year, std::string_view holder) {
    return "© " + std::string(year) + " " + html_escaped(holder);
}

std::string about_text(std::string_view long_name, std::string_view version_line,
                       std::string_view materials_revision, std::string_view rights) {
    // The rights text goes in unescaped; escaping it again would make the entities in the holder's
    // name visible.
    return "<center><b><u>" + html_escaped(long_name) + "</u></b><br><br>" +
           html_escaped(version_line) + "<br>Materials database revision " +
           html_escaped(materials_revision) + "<br><br>" +
           "Built with Qt, QCustomPlot, LAPACK, SLEEF<br>and nlohmann-json." + "<br><br>" +
           std::string(rights) + "</center>";
}

std::string about_text() {
    return about_text(app_version::APP_LONG_NAME, app_version::version_string(),
                      app_version::materials_revision(),
                      rights_notice(app_version::COPYRIGHT_YEAR, app_version::COPYRIGHT_HOLDER));
}

std::string licence_text(std::string_view app_name, std::string_view rights) {
    // Escaped once here because the name appears in both the lead-in and the closing paragraph.
    const std::string name = html_escaped(app_name);
    return "<p>" + name +
           " is free software, offered under the GNU General Public License, version 3 or "
           "(at your option) any later version. In plain words:</p>"
           "<ol>"
           "<li>You may run the program for any purpose.</li>"
           "<li>You may study how it works and change it; its source code is available to you "
           "for that.</li>"
           "<li>You may pass on copies of it.</li>"
           "<li>You may pass on changed versions, under this same licence.</li>"
           "<li>Whoever passes it on, changed or not, offers the complete source code with "
           "it.</li>"
           "<li>Copies keep the copyright and licence notices.</li>"
           "<li>No one may put further restrictions on what recipients may do with it.</li>"
           "<li>It comes with no warranty, to the extent the law allows.</li>"
           "</ol>"
           "<p>The licence itself is in the file LICENSE that comes with " +
           name + ".</p><p>" + std::string(rights) + "</p>";
}

std::string licence_text() {
    return licence_text(app_version::APP_NAME,
                        rights_notice(app_version::COPYRIGHT_YEAR, app_version::COPYRIGHT_HOLDER));
}

}  // namespace laminode
