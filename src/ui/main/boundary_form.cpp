// The boundary-condition form: captions, hints and enabled fields per boundary kind, the
// value field remembered per kind, and the mesh spacing.
#include <QMessageBox>
#include <QSignalBlocker>

#include "app/dialog_seam_qt.h"
#include "model/structure_input.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char* const kUnavailable = "Unavailable";

}  // namespace

// Runs when the boundary combo box changes. The two field texts go into change_boundary_kind
// together with the per-kind memory, and the same `fields` object is read back afterwards for what
// the row should now show.
void MainWindow::on_bc_changed(const QString& text) {
    ui.setsButton->setEnabled(false);
    BoundaryFieldTexts fields{ui.heightEdit->toPlainText().toStdString(),
                              ui.contactEdit->toPlainText().toStdString()};
    const BoundaryChange change = change_boundary_kind(text.toStdString(), fields, _bc_memory);
    // A kind this build lacks says so, then the row shows the kind it falls back to.
    if (!change.unavailable_text.empty())
        laminode::warn(this, kUnavailable, qtext(change.unavailable_text), Qt::PlainText);
    // The combo box can differ from the chosen kind after a fallback. Signals are blocked while it
    // is corrected because setCurrentText would otherwise emit currentTextChanged and run this
    // handler again from inside itself.
    if (ui.barrierBox->currentText() != qtext(change.combo_text)) {
        const QSignalBlocker quiet(ui.barrierBox);
        ui.barrierBox->setCurrentText(qtext(change.combo_text));
    }
    for (const auto& [edit, value] :
         {std::pair{ui.heightEdit, &fields.barrier}, std::pair{ui.contactEdit, &fields.value}}) {
        const QString shown = qtext(*value);
        // Writing an unchanged text would still reset the cursor and undo history and emit
        // textChanged, so equal texts are left alone.
        if (edit->toPlainText() != shown) edit->setPlainText(shown);
    }
    _show_boundary_look(change.kind);
}

// With a null kind just the barrier caption changes, to "N/A:". The value caption, tool tips and
// enabled states stay as the previous kind left them.
void MainWindow::_show_boundary_look(const BoundaryKindInfo* kind) {
    ui.label_2->setText(qtext(kind ? kind->barrier_caption : "N/A:"));
    if (!kind) return;
    ui.label_3->setText(qtext(kind->value_caption));
    ui.contactEdit->setPlaceholderText(qtext(kind->value_placeholder));
    ui.contactEdit->setToolTip(qtext(kind->value_tool_tip));
    ui.contactEdit->setEnabled(kind->value_enabled);
    ui.heightEdit->setToolTip(qtext(kind->barrier_tool_tip));
    ui.heightEdit->setEnabled(kind->barrier_enabled);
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

}  // namespace laminode
