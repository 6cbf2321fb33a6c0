// The windows of a single solve, in the order the run shows them: the band diagram, the
// bound states and the results dialog.
#include <QCheckBox>
#include <QSignalBlocker>

#include "analyses/vurazez_results_text.h"
#include "app/dialog_seam_qt.h"
#include "app/result_files.h"
#include "common/errors.h"
#include "common/value_convert.h"
#include "model/materials_location.h"
#include "solver/output_keys.h"
#include "ui/dialogs/vurazez_results_dialog.h"
#include "ui/main/main_window.h"
#include "ui/plots/band_diagram_window.h"
#include "ui/plots/schrodinger_window.h"

namespace laminode {
namespace {

const std::string kMaterialsName{MATERIALS_FILENAME};

// Shown, in front and active: the window the user looks at next.
void bring_forward(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

void MainWindow::show_plot(const ValueMap& out, bool log_density_default) {
    // The quasi-Fermi levels are optional: the solver leaves them out when it has none.
    for (std::string_view key : {out_key::x_nm, out_key::Ec_eV, out_key::Ev_eV, out_key::Ef_eV})
        if (!out.contains(key)) throw key_error(key);
    const PlotBandsArgs args = plot_bands_args(out);

    if (!plot_dlg) plot_dlg = _result_windows.adopt(new PlotDialog);
    {
        const QSignalBlocker quiet(plot_dlg->chk_log_density);
        plot_dlg->chk_log_density->setChecked(log_density_default);
    }
    plot_dlg->plot_bands(args);
    bring_forward(*plot_dlg);
}

void MainWindow::show_schrodinger(const SimulationInput& sim, const ValueMap& out) {
    const Value* states = out.find(out_key::schrodinger);
    if (!states || states->is_none()) {
        if (const Value* failure = out.find(out_key::schrodinger_error))
            laminode::warn(this,
                           QString::fromUtf8(SCHRODINGER_ERROR_TITLE.data(),
                                             qsizetype(SCHRODINGER_ERROR_TITLE.size())),
                           QString::fromStdString(to_text(*failure)), Qt::PlainText);
        return;
    }
    if (!schr_dlg) schr_dlg = _result_windows.adopt(new SchrodingerDialog);
    schr_dlg->set_results(out, sim);
    // The report names the materials file the solve read, as the results window's does.
    schr_dlg->_report_materials_path = _resolve_resource_path(kMaterialsName);
    bring_forward(*schr_dlg);
}

void MainWindow::show_output(const SimulationInput& sim_input, const ValueMap& out) {
    const TransportEstimate transport = estimate_transport(sim_input, out, kMaterialsName);
    auto* dialog = _result_windows.adopt(new VurazezResultsDialog(sim_input, out, transport));
    dialog->_report_materials_path = _resolve_resource_path(kMaterialsName);
    dialog->setModal(false);
    if (_results_dlg) {
        // The new window takes the place of the one it replaces; the store is written when
        // the user closes it or the program ends, not on every run.
        dialog->restoreGeometry(_results_dlg->saveGeometry());
        _result_windows.retire(_results_dlg);
    }
    _results_dlg = dialog;
    bring_forward(*dialog);
}

}  // namespace laminode
