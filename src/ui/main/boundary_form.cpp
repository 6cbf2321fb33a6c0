// The boundary-condition form: captions, hints and enabled fields per boundary kind, the
// value field remembered per kind, the mesh spacing, and combo boxes set from saved values.
#include <QMessageBox>
#include <QStringList>

#include "app/dialog_seam_qt.h"
#include "common/value_convert.h"
#include "model/structure_input.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

// How the boundary row looks for one kind. An absent placeholder or barrier text leaves the
// field's current one.
struct BoundaryRowLook {
    const char* key;
    const char* value_caption;
    const char* value_placeholder;
    QString value_tool_tip;
    bool value_enabled;
    const char* barrier_caption;
    const char* barrier_text;
    QString barrier_tool_tip;
    bool barrier_enabled;
};

const std::vector<BoundaryRowLook>& boundary_row_looks() {
    static const std::vector<BoundaryRowLook> looks = {
        {"pinned", "Surface pinning (eV):", "e.g. 0.0",
         MainWindow::lines({"Surface pinning relative to the intrinsic level:",
                            "(Ef - Ei) at the surface, in eV.",
                            "Positive values drive the surface Fermi level toward the",
                            "conduction band (more downward band bending); negative",
                            "values toward the valence band."}),
         true, "N/A:", nullptr, "Not used for pinned-boundary calculations.", false},
        {"schottky", "Contact bias, top − rear (V):", "e.g. 0.0",
         MainWindow::lines({"Electrical top-contact voltage relative to the",
                            "rear/substrate contact.",
                            "Positive bias lowers the semiconductor bands at the Schottky",
                            "interface (forward/flat-band direction for n-type); negative",
                            "bias increases depletion."}),
         true, "Schottky barrier height (eV):", "0.7",
         MainWindow::lines({"Electron barrier Phi_Bn = Ec - metal Fermi level",
                            "at the Schottky contact, in eV."}),
         true},
        {"ohmic", "N/A:", "ignored",
         "Ohmic sets boundary by charge neutrality; this value is ignored.", false, "N/A:", nullptr,
         "Not used for ohmic-boundary calculations.", false},
        // A placeholder of its own, so the field does not keep the "ignored" of the kind shown
        // before.
        {"surface charge", "Surface electron sheet density (cm⁻²):", "e.g. 1e12",
         MainWindow::lines(
             {"Fixed surface sheet charge entered as an electron sheet density in cm^-2.",
              "Positive values add negative surface charge."}),
         true, "N/A:", nullptr, "Not used for fixed-surface-charge calculations.", false},
        {"contact bias", "N/A:", "ignored",
         MainWindow::lines({"In contact-bias mode, terminal voltages are read from the",
                            "first and last physical layers or from the substrate row.",
                            "This box is ignored."}),
         false, "N/A:", nullptr, "Not used for contact-bias calculations.", false},
    };
    return looks;
}

const char* const kUnavailable = "Unavailable";

}  // namespace

void MainWindow::on_bc_changed(const QString& text) {
    ui.setsButton->setEnabled(false);
    const QString key = text.trimmed().toLower();
    if (_bc_current_key) {
        const QString current = ui.contactEdit->toPlainText();
        if (!current.isEmpty()) {
            _bc_values[*_bc_current_key] = current;
        } else {
            const auto remembered = _bc_values.find(*_bc_current_key);
            _bc_values[*_bc_current_key] =
                remembered != _bc_values.end() ? remembered->second : QString("0.0");
        }
    }
    _bc_current_key = key;
    if (const auto remembered = _bc_values.find(key); remembered != _bc_values.end())
        ui.contactEdit->setPlainText(remembered->second);
    ui.label_2->setText("N/A:");

    if (key.startsWith("photoresponse")) {
        // The extension is not part of this build: say so and fall back to a kind it has.
        laminode::warn(this, kUnavailable, "Photoresponse mode is not included in this build.",
                       Qt::PlainText);
        if (ui.barrierBox->currentText() == "surface charge") {
            on_bc_changed("surface charge");
        } else {
            ui.barrierBox->setCurrentText("surface charge");
        }
        return;
    }
    for (const BoundaryRowLook& look : boundary_row_looks()) {
        if (key != look.key) continue;
        ui.label_3->setText(QString::fromUtf8(look.value_caption));
        ui.contactEdit->setPlaceholderText(look.value_placeholder);
        ui.contactEdit->setToolTip(look.value_tool_tip);
        ui.contactEdit->setEnabled(look.value_enabled);
        ui.label_2->setText(QString::fromUtf8(look.barrier_caption));
        if (look.barrier_text) ui.heightEdit->setPlainText(look.barrier_text);
        ui.heightEdit->setToolTip(look.barrier_tool_tip);
        ui.heightEdit->setEnabled(look.barrier_enabled);
    }
}

void MainWindow::sets_clicked() {
    QMessageBox box(QMessageBox::Information, kUnavailable,
                    "Photoresponse settings are not included in this build.", QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    dialog_provider().exec_box(box);
}

double MainWindow::_selected_mesh_dx_nm() const {
    return mesh_dx_from_text(ui.meshDxCombo->currentText().toStdString());
}

void MainWindow::_combo_set_or_report(QComboBox* combo, const Value& value, const QString& label,
                                      QStringList& unknown) {
    const QString text = QString::fromStdString(to_text(value)).trimmed();
    if (text.isEmpty()) return;
    const int index = combo->findText(text);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        unknown << label + ": “" + text + "”";
    }
}

}  // namespace laminode
