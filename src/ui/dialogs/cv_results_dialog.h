// The window that shows the outcome of one C-V sweep: four read-only text tabs (summary, 1/C²
// analysis, depletion and field, raw data) computed once by the core's C-V results texts,
// above the report row. One window per sweep; each frees itself when closed, after saving its
// geometry for the next one.
#pragma once

#include <QDialog>
#include <QTabWidget>
#include <QTextEdit>
#include <filesystem>
#include <optional>
#include <string>

#include "analyses/cv_wrapper.h"
#include "app/report_export_qt.h"
#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

// What the run control hands over after a sweep.
struct CVResultsDialogInput {
    CVResult cv;
    std::optional<CVSettings> settings;
    std::optional<ValueMap> out0;        // the sweep's first solver output
    std::optional<SimulationInput> sim;  // the swept input: report header and temperature
    // The materials file the sweep's solves read, for the report's provenance line.
    std::optional<std::filesystem::path> materials_path;
};

class CVResultsDialog : public ReportExportMixin<PersistentGeometryMixin<QDialog>> {
  public:
    explicit CVResultsDialog(QWidget* parent, CVResultsDialogInput input);

    // The four tab texts in tab order, one line feed between each two.
    std::string _report_body() const override;

    // A read-only, unwrapped, selectable text view; fixed-width when asked.
    static QTextEdit* _make_text_tab(bool monospace = false);

    CVResult _cv;
    std::optional<CVSettings> _settings;
    std::optional<ValueMap> _out0;
    QTabWidget* tabs = nullptr;
    QTextEdit* txt_summary = nullptr;
    QTextEdit* txt_analysis = nullptr;
    QTextEdit* txt_depl = nullptr;
    QTextEdit* txt_raw = nullptr;

  private:
    void _populate_all();
};

}  // namespace laminode
