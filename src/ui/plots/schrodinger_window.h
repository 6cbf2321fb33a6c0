// The bound-state window: per-channel panels of band edge, dashed levels and |ψ|² envelopes
// on the left; the region's summary, the states table and a note on the energy scales on
// the right; two display options above the figure and "Copy Report" / "Save Results…"
// below. Created once by the main window and refilled after every run with bound states.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/schrodinger_channels.h"
#include "app/report_export_qt.h"
#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "model/simulation_input.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_canvas.h"

namespace laminode {

// What one fill hands to the channel plot: the output shown, the region depths (nm) and the
// state of "Show |ψ|² state envelopes".
struct SchPlotContext {
    const ValueMap& out;
    std::span<const double> x_r;
    bool show_envelopes = true;
};

// Draws one channel into `ax`: its band edge (once per label in `plotted_bands`, which it
// extends), each level as a dashed line across the region, and for up to six states an
// envelope with a light fill down (conduction) or up (valence) to its level. Returns the
// energies drawn (eV): the finite band values when the band was drawn, every level, then the
// finite envelope values.
std::vector<double> _plot_channel(PlotAxes& ax, std::string_view key, const SchChannelView& channel,
                                  std::set<std::string>& plotted_bands, const SchPlotContext& ctx);

class SchrodingerDialog : public ReportExportMixin<PersistentGeometryMixin<QDialog>> {
    using Base = ReportExportMixin<PersistentGeometryMixin<QDialog>>;

  public:
    explicit SchrodingerDialog(QWidget* parent = nullptr);

    // Fills summary, table and figure from a solver output; `sim` (when given) heads the
    // report from now on. An output without bound states shows
    // "No Schrödinger results available." and one empty panel.
    void set_results(const ValueMap& out, std::optional<SimulationInput> sim = std::nullopt);
    // The summary, the table label and rows, and the note, as the widgets hold them.
    std::string _report_body() const override;
    // Redraws the last output with the current display options; nothing before a fill.
    void _replot_if_possible();

    // The figure and its canvas are one widget in this plot layer.
    PlotCanvas* canvas = nullptr;
    // The single panel, or the first one in split mode.
    PlotAxes* ax = nullptr;
    NavToolbar* toolbar = nullptr;
    std::optional<ValueMap> _last_out;
    QLabel* summary_label = nullptr;
    QTableWidget* table = nullptr;
    QLabel* table_label = nullptr;
    QLabel* table_note = nullptr;
    QCheckBox* chk_split_channels = nullptr;
    QCheckBox* chk_state_envelopes = nullptr;
    QSplitter* splitter = nullptr;

  private:
    void set_table_heading(bool density_omitted);
    void fit_table_columns();
    void draw_figure(const ValueMap& out, const SchrodingerRegionResult& schrodinger);
};

}  // namespace laminode
