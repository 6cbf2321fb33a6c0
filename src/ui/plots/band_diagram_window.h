// The band-diagram window: band edges, Fermi levels and quantised levels on the energy axis
// (left), carrier densities on the density axis (inner right) and the electric field on the
// field axis (outer right) over depth, with a check box per curve, a draggable legend, scale
// options, a full-scale view and "Copy data" of the shown curves.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "orchestration/schrodinger_region.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_canvas.h"
#include "ui/plots/plot_legend.h"

namespace laminode {

// The data of one band diagram. Per-node arrays have one value per depth; absent ones draw
// nothing. Depths in nm, energies in eV (0 at the bulk Fermi level), densities per m³
// (drawn per cm³), the generation rate per cm³ per second, the field in V/cm.
struct PlotBandsArgs {
    std::shared_ptr<const DoubleArray> x_nm;  // required
    std::shared_ptr<const DoubleArray> Ec_eV, Ev_eV, Ei_eV;
    std::optional<double> Ef_eV;
    std::shared_ptr<const DoubleArray> Fn_eV, Fp_eV;
    std::shared_ptr<const DoubleArray> dark_Ec_eV, dark_Ev_eV, dark_Ei_eV;
    std::optional<double> dark_Ef_eV;
    std::shared_ptr<const DoubleArray> Efield_Vpcm;
    std::shared_ptr<const DoubleArray> n_m3, p_m3;
    std::shared_ptr<const DoubleArray> G_cm3ps;
    std::shared_ptr<const SchrodingerRegionResult> schrodinger;
};

// The arguments of a run's band diagram from its solver output: depths, band edges,
// intrinsic level, the Fermi energy 0.0, the quasi-Fermi levels when the output has them,
// field, carrier densities and the bound-state result when there is one.
PlotBandsArgs plot_bands_args(const ValueMap& out);

// One registered curve, or one group of curves under a single check box.
struct LineItem {
    QString label;
    PlotLine* line = nullptr;            // the primary line, whose visibility the box shows
    std::vector<PlotLine*> extra_lines;  // siblings that follow the primary's visibility
    std::string axis;                    // "energy", "density" or "field"
    bool diagnostic = false;
};

class PlotDialog : public PersistentGeometryMixin<QDialog> {
    Q_OBJECT
  public:
    explicit PlotDialog(QWidget* parent = nullptr);
    ~PlotDialog() override;

    // Draws one solution, replacing the whole picture, the registry, the selector and the
    // legend; remembers the arguments first so that a display option can redraw them.
    // ValueError without depths or for a per-node array of another length.
    void plot_bands(const PlotBandsArgs& args);
    // Puts the shown, labelled curves on the clipboard as a tab-separated table.
    void copy_plot_data();
    // All axes back to their data; the toolbar's view history is forgotten.
    void fullscale_plot();

    void _replot_if_possible();
    void _register_line(PlotLine& line, const QString& label, const std::string& axis,
                        const std::vector<PlotLine*>& extra_lines = {});
    void _rebuild_line_selector();
    void _clear_line_selector();
    void _toggle_item(const LineItem& item, int state);
    static std::vector<PlotLine*> _item_lines(const LineItem& item);
    void _set_all_lines(bool visible);
    void _refresh_visibility_dependent_ui();
    void _rebuild_legend();
    void _autoscale_density_axis();
    void _apply_density_axis_ticks();

    // The figure and its canvas are one widget in this plot layer.
    PlotCanvas* canvas = nullptr;
    PlotAxes* axE = nullptr;
    PlotAxes* axD = nullptr;
    PlotAxes* axF = nullptr;
    NavToolbar* toolbar = nullptr;
    QCheckBox* chk_schr_levels = nullptr;
    QPushButton* btn_copy = nullptr;
    QPushButton* btn_all_on = nullptr;
    QPushButton* btn_all_off = nullptr;
    QCheckBox* chk_log_density = nullptr;
    QCheckBox* chk_symlog_field = nullptr;
    QCheckBox* chk_show_legend = nullptr;
    QPushButton* btn_fullscale = nullptr;
    QWidget* lines_container = nullptr;
    QVBoxLayout* lines_layout = nullptr;
    QScrollArea* scroll_lines = nullptr;

    std::vector<LineItem> _line_items;
    std::vector<QCheckBox*> _line_checkboxes;
    std::unique_ptr<DraggableLegend> _drag_leg;
    std::optional<PlotBandsArgs> _last_plot_kwargs;
    QString _ylabel_density;
    QString _ylabel_field;

  private:
    void draw_energy_lines(const PlotBandsArgs& a);
    void draw_density_lines(const PlotBandsArgs& a, bool log_density);
    void draw_field_lines(const PlotBandsArgs& a);
    void draw_level_overlay(const PlotBandsArgs& a);
    std::vector<std::span<const double>> visible_density_data() const;
};

}  // namespace laminode
