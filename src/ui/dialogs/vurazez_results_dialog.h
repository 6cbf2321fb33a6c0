// The model results window of one solve: Electrostatics, Boundary Conditions, Layer
// Transport and Derived pages above "Copy Report" and "Save Results…". The pages hold only
// labels, form rows and a table, and the report body is read back from them, so the report
// always says what the pages show.
#pragma once

#include <QDialog>
#include <QLayout>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <string>

#include "analyses/vurazez_results_text.h"
#include "app/report_export_qt.h"
#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "model/simulation_input.h"
#include "ui_vurazez_results_dialog.h"

namespace laminode {

class VurazezResultsDialog : public ReportExportMixin<PersistentGeometryMixin<QDialog>> {
    using Base = ReportExportMixin<PersistentGeometryMixin<QDialog>>;

  public:
    // Builds every page from the solve's input, output and transport estimate
    // (estimate_transport); neither shows the window nor makes it modal. The caller sets
    // _report_materials_path to the materials file the solve read.
    VurazezResultsDialog(const SimulationInput& sim, const ValueMap& out,
                         const TransportEstimate& transport_report = {}, QWidget* parent = nullptr);

    // One block per tab, "== <title> ==" and the page's lines, blank lines between blocks.
    std::string _report_body() const override;

    // The lines of a layout's labels, form rows and tables, each indented by two blanks.
    static void _collect_text(const QLayout* layout, QStringList& lines);

    QTabWidget* tabs = nullptr;

  private:
    void _build_electrostatics_tab(const SimulationInput& sim, const ValueMap& out);
    void _build_boundary_tab(const SimulationInput& sim, const ValueMap& out);
    void _build_transport_tab(const TransportEstimate& transport_report);
    void _build_derived_tab(const SimulationInput& sim, const ValueMap& out);
    // Only for a solve with wurtzite layers.
    void _build_polarization_tab(const ValueMap& out);

    Ui::VurazezResultsDialog ui_;
};

}  // namespace laminode
