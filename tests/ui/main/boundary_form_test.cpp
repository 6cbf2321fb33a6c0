/*
 * Drives the combo boxes of the structure editor and checks what the window makes of each choice.
 * Picking a boundary kind rewrites the captions, tips and enabled state of two fields, keeps the
 * value typed for the kind being left in _bc_memory and brings back the one kept for the new kind.
 * Because a combo reports only real changes, a test must leave a kind before choosing it again has
 * an effect. The mesh spacing and the unavailable photoresponse kind are checked on the same form.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "ui/main/editor_fixture.h"

namespace laminode {
namespace {

using testing::EditorTest;

std::string str(const QString& text) { return text.toStdString(); }

// What the boundary row shows for one kind, reached from "schottky".
struct RowLook {
    const char* key;
    const char* value_caption;
    const char* value_placeholder;
    // Compared as a prefix, while barrier_tip must match in full.
    const char* value_tip_start;
    bool value_enabled;
    const char* barrier_caption;
    const char* barrier_tip;
    bool barrier_enabled;
};

TEST_F(EditorTest, EachBoundaryKindSetsUpTheRow) {
    const RowLook looks[] = {
        {"pinned", "Surface pinning (eV):", "e.g. 0.0",
         "Surface pinning relative to the intrinsic level:\n(Ef - Ei) at the surface, in eV.\n",
         true, "N/A:", "Not used for pinned-boundary calculations.", false},
        {"ohmic", "N/A:", "ignored",
         "Ohmic sets boundary by charge neutrality; this value is ignored.", false,
         "N/A:", "Not used for ohmic-boundary calculations.", false},
        {"surface charge", "Surface electron sheet density (cm⁻²):", "e.g. 1e12",
         "Fixed surface sheet charge entered as an electron sheet density in cm^-2.\nPositive "
         "values add negative surface charge.",
         true, "N/A:", "Not used for fixed-surface-charge calculations.", false},
        {"contact bias", "N/A:", "ignored",
         "In contact-bias mode, terminal voltages are read from the\nfirst and last physical "
         "layers or from the substrate row.\nThis box is ignored.",
         false, "N/A:", "Not used for contact-bias calculations.", false},
        {"schottky", "Contact bias, top − rear (V):", "e.g. 0.0",
         "Electrical top-contact voltage relative to the\nrear/substrate contact.\n", true,
         "Schottky barrier height (eV):",
         "Electron barrier Phi_Bn = Ec - metal Fermi level\nat the Schottky contact, in eV.", true},
    };
    const MainWindowUi& ui = window->ui;
    for (const RowLook& look : looks) {
        SCOPED_TRACE(look.key);
        // Moves away from the kind under test so that choosing it is a real change: schottky is
        // reached from ohmic, the others from schottky.
        ui.barrierBox->setCurrentText(look.key == std::string("schottky") ? "ohmic" : "schottky");
        // Typed after the first switch, because switching to schottky would replace it by 0.7.
        ui.heightEdit->setPlainText("0.55");
        ui.barrierBox->setCurrentText(look.key);
        EXPECT_EQ(window->_bc_memory.current, look.key);
        EXPECT_EQ(str(ui.label_3->text()), look.value_caption);
        EXPECT_EQ(str(ui.contactEdit->placeholderText()), look.value_placeholder);
        EXPECT_TRUE(ui.contactEdit->toolTip().startsWith(QString::fromUtf8(look.value_tip_start)))
            << str(ui.contactEdit->toolTip());
        EXPECT_EQ(ui.contactEdit->isEnabled(), look.value_enabled);
        EXPECT_EQ(str(ui.label_2->text()), look.barrier_caption);
        EXPECT_EQ(str(ui.heightEdit->toolTip()), look.barrier_tip);
        EXPECT_EQ(ui.heightEdit->isEnabled(), look.barrier_enabled);
        // Only the Schottky kind writes its barrier default, over whatever was typed.
        EXPECT_EQ(str(ui.heightEdit->toPlainText()), look.barrier_enabled ? "0.7" : "0.55");
        EXPECT_FALSE(ui.setsButton->isEnabled());
    }
}

TEST_F(EditorTest, TheValueFieldIsRememberedPerKind) {
    const MainWindowUi& ui = window->ui;
    const auto value = [&] { return str(ui.contactEdit->toPlainText()); };
    // Trace for schottky, the starting kind: 0.3 is kept on leaving, ohmic shows 0.0, and 0.3
    // returns when schottky is chosen again.
    ui.contactEdit->setPlainText("0.3");
    ui.barrierBox->setCurrentText("ohmic");
    EXPECT_EQ(value(), "0.0");
    ui.barrierBox->setCurrentText("surface charge");
    ui.contactEdit->setPlainText("1e12");
    ui.barrierBox->setCurrentText("schottky");
    EXPECT_EQ(value(), "0.3");
    EXPECT_EQ(window->_bc_memory.values.at("surface charge"), "1e12");
    // Choosing the kind already shown changes nothing.
    ui.heightEdit->setPlainText("0.9");
    // Both typed values differ from what a real switch would put there, 0.7 for the barrier and
    // the remembered 0.3 here, so a needless refresh would show.
    ui.contactEdit->setPlainText("0.2");
    ui.barrierBox->setCurrentText("schottky");
    EXPECT_EQ(str(ui.heightEdit->toPlainText()), "0.9");
    EXPECT_EQ(value(), "0.2");
}

TEST_F(EditorTest, MeshSpacingIsTheFirstWordOfTheMeshCombo) {
    QComboBox* combo = window->ui.meshDxCombo;
    const std::pair<const char*, double> items[] = {
        {"0.05 nm", 0.05}, {"0.1 nm", 0.1}, {"0.25 nm", 0.25}, {"0.5 nm", 0.5},
        {"1.0 nm", 1.0},   {"2.0 nm", 2.0}, {"4.0 nm", 4.0},
    };
    for (const auto& [text, dx_nm] : items) {
        SCOPED_TRACE(text);
        combo->setCurrentText(text);
        // A combo that is not editable ignores an unknown text, so a missing item is caught here
        // rather than read as the previous spacing.
        ASSERT_EQ(str(combo->currentText()), text);
        // Exact comparison works because the word, such as 0.25 from "0.25 nm", parses to the same
        // double as the literal.
        EXPECT_EQ(window->_selected_mesh_dx_nm(), dx_nm);
    }
}

TEST_F(EditorTest, PhotoresponseIsUnavailable) {
    EXPECT_TRUE(window->ui.setsButton->isHidden());
    // Called directly, since a hidden button cannot be clicked by a user.
    window->sets_clicked();
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(str(dialogs_.boxes[0].title), "Unavailable");
    EXPECT_EQ(str(dialogs_.boxes[0].text),
              "Photoresponse settings are not included in this build.");

    // The kind is never offered; reached anyway, it falls back to the surface-charge kind.
    EXPECT_EQ(window->ui.barrierBox->findText("photoresponse"), -1);
    // Falling back from schottky changes the combo, but from surface charge the combo already
    // shows the target and reports no change. The row and _bc_memory must be right in both cases.
    for (const char* shown : {"schottky", "surface charge"}) {
        SCOPED_TRACE(shown);
        window->ui.barrierBox->setCurrentText(shown);
        // Emptied on each pass so that the count of one box covers this call alone.
        dialogs_.boxes.clear();
        window->on_bc_changed("photoresponse");
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(str(dialogs_.boxes[0].text), "Photoresponse mode is not included in this build.");
        EXPECT_EQ(str(window->ui.barrierBox->currentText()), "surface charge");
        EXPECT_EQ(window->_bc_memory.current, "surface charge");
        EXPECT_EQ(str(window->ui.label_3->text()), "Surface electron sheet density (cm⁻²):");
    }
}

}  // namespace
}  // namespace laminode
