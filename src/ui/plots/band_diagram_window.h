// The band-diagram window: band edges, Fermi levels and quantised levels on the energy axis
// (left), carrier densities on the density axis (inner right) and the electric field on the
// field axis (outer right) over depth, with a check box per curve, a draggable legend, scale
// options, a full-scale view and "Copy data" of the shown curves.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPointF>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyses/band_diagram_rules.h"
#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_canvas.h"
#include "ui/plots/plot_legend.h"

namespace laminode {

// One registered curve, or one group of curves under a single check box.
struct LineItem {
    QString label;
    PlotLine* line = nullptr;            // the primary line, whose visibility the box shows
    std::vector<PlotLine*> extra_lines;  // siblings that follow the primary's visibility
    BandAxis axis = BandAxis::ENERGY;
    bool diagnostic = false;
};

class PlotDialog : public PersistentGeometryMixin<QDialog> {
    Q_OBJECT
  public:
    explicit PlotDialog(QWidget* parent = nullptr);
    ~PlotDialog() override;

    // Draws one solution, replacing the whole picture, the registry, the selector and the
    // legend; remembers the arguments first so that a display option can redraw them. The
    // curves the user showed or hid keep their state, and the legend its place, in every
    // later plot of this window. ValueError as check_plot_bands_args.
    void plot_bands(const PlotBandsArgs& args);
    // Puts the shown, labelled curves on the clipboard as a tab-separated table.
    void copy_plot_data();
    // All axes back to their data; the toolbar's view history is forgotten.
    void fullscale_plot();

    void _replot_if_possible();
    void _register_line(PlotLine& line, const QString& label, BandAxis axis,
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
    // What the user chose for a curve with the check boxes, by label, for every later plot.
    std::map<QString, bool> _line_choices;
    // Where the legend went once placed on screen, or where the user dragged it (its
    // upper-left corner in figure fraction), for the legends of every later plot.
    std::optional<LegendLoc> _legend_loc;
    std::optional<QPointF> _legend_anchor;

  private:
    void draw_curve(DrawnCurve&& curve, const std::vector<double>& x);
    void keep_legend_place();
    void set_up_density_axis(const PlotBandsArgs& a, bool log_density);
    void set_up_field_axis(const PlotBandsArgs& a);
    void apply_field_ticks();
    void draw_level_overlay(const PlotBandsArgs& a);
    std::vector<std::span<const double>> visible_density_data() const;
};

}  // namespace laminode
