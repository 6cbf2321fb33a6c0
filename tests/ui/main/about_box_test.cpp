// Help > About and the licence box behind its Licence button.
#include <QPushButton>

#include "app/about_text.h"
#include "ui/main/document_fixture.h"

namespace laminode::testing {
namespace {

// Gives gtest a std::string, which it prints readably when a comparison fails.
std::string str(const QString& text) { return text.toStdString(); }

TEST_F(DocumentTest, AboutClosedWithCloseShowsNoLicence) {
    MainWindow& w = make_window();
    w.ui.actionAbout->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(str(box.title), "About Laminode");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.text_format, Qt::RichText);
    EXPECT_EQ(str(box.text), about_text());
    EXPECT_EQ(box.button_texts.size(), 2);
    EXPECT_TRUE(box.button_texts.contains("Licence"));
    // The Licence button is a custom one, so the set of standard buttons holds Close alone
    // although the box shows two texts.
    EXPECT_EQ(box.buttons, QMessageBox::Close);
}

TEST_F(DocumentTest, AboutClosedWithLicenceOpensTheLicenceBox) {
    MainWindow& w = make_window();
    dialogs.answer_box = [](QMessageBox& box) {
        // Clicking the button picks the answer. Should the licence box get this hook too, nothing
        // there matches, since Close is its one button.
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "Licence") button->click();
        return 0;
    };
    w.about_box();
    ASSERT_EQ(dialogs.titles(), (QStringList{"About Laminode", "Licence"}));
    // Index 1 exists here because the assertion above ends the test unless exactly two boxes were
    // recorded.
    const RecordedBox& licence = dialogs.boxes[1];
    EXPECT_EQ(licence.icon, QMessageBox::NoIcon);
    EXPECT_EQ(licence.text_format, Qt::RichText);
    EXPECT_EQ(str(licence.text), licence_text());
    EXPECT_EQ(licence.buttons, QMessageBox::Close);
    EXPECT_EQ(licence.button_texts.size(), 1);
}

}  // namespace
}  // namespace laminode::testing
