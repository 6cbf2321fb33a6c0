// The Run button: a single solve with its warning boxes, or a C-V sweep under a progress
// dialog with Stop, and the windows each opens.
#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <algorithm>
#include <memory>

#include "analyses/cv_analysis_inputs.h"
#include "analyses/cv_results_text.h"
#include "analyses/cv_settings_fit.h"
#include "analyses/cv_wrapper.h"
#include "app/dialog_seam_qt.h"
#include "app/result_files.h"
#include "app/structure_run.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "model/materials_file.h"
#include "model/materials_location.h"
#include "orchestration/solver_adapter.h"
#include "solver/output_keys.h"
#include "ui/dialogs/cv_results_dialog.h"
#include "ui/dialogs/cv_settings_dialog.h"
#include "ui/main/main_window.h"
#include "ui/plots/cv_plot_window.h"

namespace laminode {
namespace {

const std::string kMaterialsName{MATERIALS_FILENAME};

struct WarningBox {
    QMessageBox::Icon icon;
    std::string_view title;
};

// Shows the warnings joined by empty lines, with the session opt-out check box; a ticked box
// sets `suppressed`.
void show_warning_box(QWidget* parent, const WarningBox& kind,
                      const std::vector<std::string>& warnings, bool& suppressed) {
    if (warnings.empty() || suppressed) return;
    QStringList texts;
    for (const std::string& w : warnings) texts << QString::fromStdString(w);
    QMessageBox box(kind.icon, QString::fromUtf8(kind.title.data(), qsizetype(kind.title.size())),
                    texts.join("\n\n"), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // the lines quote material names of the materials file
    auto* opt_out = new QCheckBox("Don't show this again for this session");
    opt_out->setChecked(false);
    box.setCheckBox(opt_out);
    dialog_provider().exec_box(box);
    if (opt_out->isChecked()) suppressed = true;
}

}  // namespace

void MainWindow::run_simulation() {
    autofill_tau_multipliers_if_needed();
    std::optional<SimulationInput> sim_input = build_sim_input();
    if (!sim_input) return;
    const double dx_nm = sim_input->options.mesh_dx_nm;

    if (ui.cvButton->isChecked()) {
        _run_cv_sweep(*sim_input, dx_nm);
        return;
    }

    ValueMap out;
    try {
        out = run_vurazez(*sim_input, {.materials_path = kMaterialsName, .dx_nm = dx_nm});
    } catch (const ValueError& e) {
        // An input the solve refuses is the user's to mend, like a table error; any other
        // failure is a fault and goes to the unhandled-error report.
        laminode::warn(this, "Simulation error", QString::fromStdString(e.what()), Qt::PlainText);
        return;
    }
    _show_contact_warnings(output_warnings(out, out_key::contact_warnings));
    _show_bgn_warnings(output_warnings(out, out_key::bgn_warnings));
    _show_polarization_warnings(output_warnings(out, out_key::polarization_warnings));
    show_plot(out, false);
    show_schrodinger(*sim_input, out);
    show_output(*sim_input, out);
}

void MainWindow::_show_contact_warnings(const std::vector<std::string>& warnings) {
    show_warning_box(this, {QMessageBox::Warning, CONTACT_WARNINGS_TITLE}, warnings,
                     _suppress_contact_warnings);
}

void MainWindow::_show_bgn_warnings(const std::vector<std::string>& warnings) {
    show_warning_box(this, {QMessageBox::Information, BGN_WARNINGS_TITLE}, warnings,
                     _suppress_bgn_warnings);
}

void MainWindow::_show_polarization_warnings(const std::vector<std::string>& warnings) {
    show_warning_box(this, {QMessageBox::Warning, POLARIZATION_WARNINGS_TITLE}, warnings,
                     _suppress_polarization_warnings);
}

void MainWindow::_run_cv_sweep(const SimulationInput& sim_input, double dx_nm) {
    std::unique_ptr<QProgressDialog> progress;
    CVSettings settings;
    CVResult cv;
    try {
        const ValueMap remembered = _last_cv_settings ? _last_cv_settings->to_dict() : ValueMap{};
        // The dialog opens with settings that fit this structure, saying what it changed.
        const CVSettingsFit fit = cv_settings_for_structure(
            sim_input, remembered, *load_materials_database(kMaterialsName));
        auto [cv_dict, ok] = CVSettingsDialog::get_cv_settings(this, fit.defaults, fit.notes);
        if (!ok || !cv_dict) return;
        settings = CVSettings::from_dict(*cv_dict);
        _last_cv_settings = settings;
        _save_cv_defaults();
        // The settings ride along in the document, so changing them is an edit of it.
        _refresh_modified();
        // One barrier for the form and the sweep: one changed in the dialog is the form's now.
        if (const auto barrier = cv_barrier_for_form(sim_input, settings)) {
            ui.heightEdit->setPlainText(QString::fromStdString(repr_double(*barrier)));
        }

        const CVRunner runner(run_vurazez, {.materials_path = kMaterialsName, .dx_nm = dx_nm});
        // Said before the sweep starts: a document may ask to keep more than memory holds.
        const ProfileKeeping keeping = plan_profile_keeping(
            static_cast<std::int64_t>(runner._build_voltage_list(settings).size()),
            sweep_node_count(sim_input, dx_nm), settings);
        if (!keeping.note.empty()) {
            QMessageBox box(QMessageBox::Information,
                            QString::fromStdString(std::string(CV_PROFILES_THINNED_TITLE)),
                            QString::fromStdString(keeping.note), QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            dialog_provider().exec_box(box);
        }
        progress = std::make_unique<QProgressDialog>("Running C-V sweep...", "Stop", 0, 1, this);
        progress->setWindowTitle("C-V Sweep");
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setValue(0);
        // Shown now rather than at the next turn of the event loop, so that its modality
        // already holds when the first callback hands pending clicks to the window.
        progress->show();
        QProgressDialog& dialog = *progress;
        const auto cv_progress = [&dialog](std::int64_t done, std::int64_t total, double voltage,
                                           std::string_view state) {
            const std::int64_t maximum = std::max<std::int64_t>(total, 1);
            dialog.setMaximum(static_cast<int>(maximum));
            dialog.setValue(static_cast<int>(std::min(done, maximum)));
            dialog.setLabelText(
                QString::fromStdString(cv_results::progress_label(done, total, voltage, state)));
            QCoreApplication::processEvents();
            return !dialog.wasCanceled();
        };
        cv = runner.run(sim_input, settings, cv_progress);
        progress->setValue(progress->maximum());
        progress->close();
    } catch (const std::exception& e) {
        if (progress) progress->close();
        laminode::warn(this, QString::fromStdString(std::string(CV_ERROR_TITLE)),
                       QString::fromStdString(e.what()), Qt::PlainText);
        return;
    }
    progress.reset();

    if (cv.aborted) {
        QMessageBox box(QMessageBox::Information, "C-V sweep stopped",
                        QString::fromStdString(cv_results::stopped_text(cv)), QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);  // the reason may quote a failed point's message
        dialog_provider().exec_box(box);
        if (cv.V.empty()) return;
    }

    auto* plot = _result_windows.adopt(new CVPlotDialog);
    plot->plot_cv({.V = cv.V,
                   .C_Fpcm2 = cv.C_Fpcm2,
                   .Qtop_Cpcm2 = cv.Qtop_Cpcm2,
                   .title = cv_results::cv_sweep_title(settings.to_dict())});
    plot->show();

    std::optional<ValueMap> out0 = cv.out0;  // taken before the result moves into the window
    auto* results = _result_windows.adopt(
        new CVResultsDialog(nullptr, {.cv = std::move(cv),
                                      .settings = settings,
                                      .out0 = std::move(out0),
                                      .sim = sim_input,
                                      .materials_path = _resolve_resource_path(kMaterialsName)}));
    results->show();
}

}  // namespace laminode
