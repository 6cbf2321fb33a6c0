// The texts of the About box and of the licence box, as rich text: the application's names,
// version and factory materials revision, the tools it is built with, the rights notice, and
// the terms of its licence in plain words.
#pragma once

#include <string>
#include <string_view>

namespace laminode {

// "&", "<", ">" and '"' as entities, so that a build setting shows as written.
std::string html_escaped(std::string_view text);

// "© <year> <holder>", the holder escaped.
std::string rights_notice(std::string_view year, std::string_view holder);

// The centred block of the About box: the underlined long name, the version line, the
// factory materials revision one line below, the credits line and the rights notice last.
std::string about_text(std::string_view long_name, std::string_view version_line,
                       std::string_view materials_revision, std::string_view rights);
// The same for this build.
std::string about_text();

// The licence box: a lead-in naming the licence, its eight terms in order, the rights notice.
std::string licence_text(std::string_view app_name, std::string_view rights);
std::string licence_text();

}  // namespace laminode
