/*
 * Checks the about and licence texts by running their builders and searching or comparing the HTML
 * they return. Fixed arguments allow an exact comparison, while about_text() without arguments is
 * compared with values read from app_version at run time. The output of rights_notice() is passed
 * into both builders, so its escaping is tested through them.
 */
#include "app/about_text.h"

#include <gtest/gtest.h>

#include "app/app_version.h"

namespace laminode {
namespace {

TEST(AboutText, NamesVersionRevisionCreditsAndEndsWithTheRightsNotice) {
    const std::string text = about_text("Long Name", "Version 1.0.0 (standard build)", "7",
                                        rights_notice("2026", "A & B"));
    EXPECT_EQ(text,
              "<center><b><u>Long Name</u></b><br><br>Version 1.0.0 (standard build)"
              "<br>Materials database revision 7<br><br>"
              "Built with Qt, QCustomPlot, LAPACK, SLEEF<br>and nlohmann-json.<br><br>"
              "© 2026 A &amp; B</center>");
}

TEST(AboutText, ThisBuildShowsItsOwnValues) {
    const std::string text = about_text();
    // The expected parts come from the same build, so a new version or revision number needs no
    // change here. The holder goes through html_escaped because the text holds its escaped form.
    for (const std::string& part :
         {std::string(app_version::APP_LONG_NAME), app_version::version_string(),
          "Materials database revision " + app_version::materials_revision(),
          "© " + std::string(app_version::COPYRIGHT_YEAR) + " " +
              html_escaped(app_version::COPYRIGHT_HOLDER) + "</center>"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    EXPECT_TRUE(text.ends_with("</center>"));
}

TEST(LicenceText, LeadInThenTheEightTermsInOrder) {
    const std::string text = licence_text("Laminode", rights_notice("2026", "<Holder>"));
    EXPECT_EQ(text.rfind("<p>Laminode is free software, offered under the GNU General Public "
                         "License, version 3 or (at your option) any later version.",
                         0),
              0u)
        << text;
    const char* const terms[] = {
        "run the program for any purpose",
        "study how it works and change it; its source code is available",
        "pass on copies",
        "pass on changed versions, under this same licence",
        "Whoever passes it on, changed or not, offers the complete source code",
        "Copies keep the copyright and licence notices",
        "No one may put further restrictions on what recipients may do",
        "no warranty, to the extent the law allows",
    };
    // Each search starts where the previous term was found, so a term that stands only earlier in
    // the text fails. That is what checks the order.
    std::size_t at = 0;
    int items = 0;
    for (const char* term : terms) {
        SCOPED_TRACE(term);
        const std::size_t found = text.find(term, at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
    // Counted separately, because the loop above would not notice a ninth item.
    for (std::size_t p = text.find("<li>"); p != std::string::npos; p = text.find("<li>", p + 1))
        ++items;
    EXPECT_EQ(items, 8);
    EXPECT_NE(text.find("© 2026 &lt;Holder&gt;"), std::string::npos) << text;
}

}  // namespace
}  // namespace laminode
