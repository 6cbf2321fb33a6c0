// The C-V plot window: one sweep's capacitance per area, or 1/C², against the applied
// voltage, with the free charge on the top electrode on a right-hand axis, a draggable legend
// and two check boxes that redraw the last sweep. Each sweep opens a new window, which frees
// itself when closed, after saving its geometry for the next one.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_state_qt.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_canvas.h"
#include "ui/plots/plot_legend.h"

namespace laminode {

// One sweep as the plot takes it: bias (V), capacitance (F/cm²) and top-electrode charge
// (C/cm²), one value per point, and a title ("CV sweep" from the run control).
struct PlotCvArgs {
    std::vector<double> V;
    std::vector<double> C_Fpcm2;
    std::optional<std::vector<double>> Qtop_Cpcm2;
    std::optional<std::string> title;
};

class CVPlotDialog : public PersistentGeometryMixin<QDialog> {
  public:
    explicit CVPlotDialog(QWidget* parent = nullptr);
    ~CVPlotDialog() override;

    // Redraws the whole figure from the sweep and remembers it for the check boxes.
    void plot_cv(const PlotCvArgs& args);
    // Draws the remembered sweep again; nothing before the first.
    void _replot_if_possible();

    // The figure and its canvas are one widget in this plot layer.
    PlotCanvas* canvas = nullptr;
    PlotAxes* axC = nullptr;
    PlotAxes* axQ = nullptr;
    NavToolbar* toolbar = nullptr;
    QCheckBox* chk_invC2 = nullptr;
    QCheckBox* chk_showQ = nullptr;
    std::optional<PlotCvArgs> _last;
    std::unique_ptr<DraggableLegend> _drag_leg;
};

}  // namespace laminode
