// The band-diagram window's line registry, line selector, legend, right-hand axes, density
// axis range and full-scale view.
#include <QLayoutItem>

#include "analyses/band_diagram_rules.h"
#include "app/feature_flags.h"
#include "ui/plots/band_diagram_window.h"

namespace laminode {

// Settles a curve's visibility as it is drawn: the rule for its label comes first, then an earlier
// choice of the user replaces it. Choices are kept by label, so a curve hidden in one plot starts
// hidden in the next, and two curves with the same label share one choice. The registry stores
// addresses of lines, so its entries are good only until the axes are cleared.
void PlotDialog::_register_line(PlotLine& line, const QString& label, BandAxis axis,
                                const std::vector<PlotLine*>& extra_lines) {
    line.set_label(label);
    const std::string text = label.toStdString();
    const bool shows_diagnostics = SHOW_DIAGNOSTIC_PLOT_LINES();
    bool visible = initial_line_visibility(text, shows_diagnostics);
    // A diagnostic curve without its check box has no choice of the user to follow.
    const auto choice = _line_choices.find(label);
    if (choice != _line_choices.end() && (shows_diagnostics || !_line_is_diagnostic(text)))
        visible = choice->second;
    line.set_visible(visible);
    for (PlotLine* sibling : extra_lines) sibling->set_visible(visible);
    _line_items.push_back({.label = label,
                           .line = &line,
                           .extra_lines = extra_lines,
                           .axis = axis,
                           .diagnostic = _line_is_diagnostic(text)});
}

// ---- line selector ----

void PlotDialog::_clear_line_selector() {
    _line_checkboxes.clear();
    // The last layout item is the stretch added in the constructor, and it has to survive. With
    // three boxes the count is 4, and taking the first item three times leaves just the stretch.
    while (lines_layout->count() > 1) {
        QLayoutItem* item = lines_layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Taking an item out of the layout does not remove its widget. Dropping the parent
            // takes the box off the window at once, while deleteLater lets any event handling
            // still in progress for it finish.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // After takeAt the layout no longer owns the item, so it is deleted here.
        delete item;
    }
}

void PlotDialog::_rebuild_line_selector() {
    _clear_line_selector();
    for (const LineItem& item : _line_items) {
        // A diagnostic curve stays registered without a box while the flag is off. The list of
        // boxes can therefore be shorter than the registry, and the two must not be matched by
        // index.
        if (item.diagnostic && !SHOW_DIAGNOSTIC_PLOT_LINES()) continue;
        auto* box = new QCheckBox(item.label);
        box->setChecked(item.line->visible());
        // Bound to this item as it is now; connected after the state is set, so building the
        // selector changes no line.
        connect(box, &QCheckBox::stateChanged, this,
                [this, item](int state) { _toggle_item(item, state); });
        // Inserting at count - 1 places each box just before the stretch, which keeps registry
        // order and packs the boxes at the top.
        lines_layout->insertWidget(lines_layout->count() - 1, box);
        _line_checkboxes.push_back(box);
    }
}

std::vector<PlotLine*> PlotDialog::_item_lines(const LineItem& item) {
    std::vector<PlotLine*> out{item.line};
    out.insert(out.end(), item.extra_lines.begin(), item.extra_lines.end());
    return out;
}

// Qt passes 0 for unchecked, so any other state shows the whole group. The choice is stored for
// later plots, and the refresh must follow the change of the lines because it reads their
// visibility.
void PlotDialog::_toggle_item(const LineItem& item, int state) {
    const bool visible = state != 0;
    for (PlotLine* line : _item_lines(item)) line->set_visible(visible);
    _line_choices[item.label] = visible;
    _refresh_visibility_dependent_ui();
    canvas->draw_idle();
}

void PlotDialog::_set_all_lines(bool visible) {
    for (const LineItem& item : _line_items) {
        // Diagnostic curves without a box are left as they are, and no choice is recorded for
        // them.
        if (item.diagnostic && !SHOW_DIAGNOSTIC_PLOT_LINES()) continue;
        for (PlotLine* line : _item_lines(item)) line->set_visible(visible);
        _line_choices[item.label] = visible;
    }
    for (QCheckBox* box : _line_checkboxes) {
        // With signals on, each box would call _toggle_item and refresh the axes and legend once
        // per curve. Blocked, ten boxes cost the single refresh below.
        box->blockSignals(true);
        box->setChecked(visible);
        box->blockSignals(false);
    }
    _refresh_visibility_dependent_ui();
    canvas->draw_idle();
}

// ---- legend and right-hand axes ----

void PlotDialog::_refresh_visibility_dependent_ui() {
    // Derives everything that depends on visibility from the registry: spines, ticks, labels,
    // limits, margins and legend. Only primary lines are tested, as siblings follow them, and
    // curves on the energy axis set neither flag.
    bool has_density_visible = false, has_field_visible = false;
    for (const LineItem& item : _line_items) {
        if (!item.line->visible()) continue;
        has_density_visible |= item.axis == BandAxis::DENSITY;
        has_field_visible |= item.axis == BandAxis::FIELD;
    }
    const TickParams shown{}, hidden{false, false, false};

    axD->set_spine_visible(has_density_visible);
    if (has_density_visible) {
        // The range comes first and the ticks second, because on a log scale the tick step reads
        // the limits back and replaces them with decade limits. The other order would undo that.
        _autoscale_density_axis();
        _apply_density_axis_ticks();
        axD->set_ylabel(_ylabel_density);
        axD->set_tick_params(shown);
    } else {
        axD->set_tick_params(hidden);
        axD->set_ylabel(QString());
    }

    axF->set_spine_visible(has_field_visible);
    if (has_field_visible) {
        apply_field_ticks();
        axF->set_ylabel(_ylabel_field);
        axF->set_tick_params(shown);
    } else {
        axF->set_tick_params(hidden);
        axF->set_ylabel(QString());
    }

    // The margins depend on which right-hand axes are in use, so the layout is computed after both
    // flags are final.
    const RightAxesLayout layout = right_axes_layout(has_density_visible, has_field_visible);
    canvas->subplots_adjust(
        {.left = layout.left, .right = layout.right, .top = layout.top, .bottom = layout.bottom});
    axF->set_spine_offset_points(layout.field_offset_pt);
    _rebuild_legend();
}

void PlotDialog::keep_legend_place() {
    // The legend stays where it was first put on screen or where the user dragged it.
    const std::shared_ptr<PlotLegend> old = axE->legend();
    if (!old || old->loc() == LegendLoc::BEST) return;
    _legend_loc = old->loc();
    _legend_anchor = old->anchor();
}

void PlotDialog::_rebuild_legend() {
    // The place is read while the old legend still exists; after remove_legend it would be lost.
    // With no legend on the axes the remembered place is left unchanged, so it outlasts switching
    // the legend off and on.
    keep_legend_place();
    axE->remove_legend();
    if (!chk_show_legend->isChecked()) {
        _drag_leg.reset();
        canvas->draw_idle();
        return;
    }
    std::vector<PlotLine*> visible_lines;
    QStringList labels;
    for (const LineItem& item : _line_items) {
        if (!item.line->visible()) continue;
        visible_lines.push_back(item.line);
        labels << item.line->label();
    }
    if (visible_lines.empty()) {
        _drag_leg.reset();
        return;
    }
    auto leg = add_legend(*axE, visible_lines, labels,
                          {.loc = LegendLoc::BEST,
                           .fontsize_pt = 8.0,
                           .frameon = true,
                           .borderpad = 0.4,
                           .labelspacing = 0.3,
                           .keeps_first_place = true});
    // A remembered place overrides BEST. Until one is known, the legend keeps the automatic
    // placement.
    if (_legend_loc) leg->set_loc(*_legend_loc);
    if (_legend_anchor) leg->set_anchor(*_legend_anchor);
    _drag_leg = std::make_unique<DraggableLegend>(*canvas, leg);
    canvas->draw_idle();
}

void PlotDialog::fullscale_plot() {
    for (PlotAxes* ax : {axE, axD, axF})
        if (ax) ax->autoscale_view();
    axE->set_margins(0.02, 0.05);
    canvas->draw_idle();
    if (toolbar) toolbar->reset_history();
}

// ---- density axis ----

std::vector<std::span<const double>> PlotDialog::visible_density_data() const {
    // The spans view the data of the lines without copying it, so they are for use at once, before
    // a line is changed or its axis cleared.
    std::vector<std::span<const double>> out;
    for (const LineItem& item : _line_items)
        if (item.axis == BandAxis::DENSITY && item.line->visible())
            out.emplace_back(item.line->ydata());
    return out;
}

void PlotDialog::_autoscale_density_axis() {
    const std::vector<std::span<const double>> data = visible_density_data();
    if (data.empty()) return;
    const bool log = axD->yscale().kind == ScaleKind::LOG;
    // With no visible density curve, or when no range can be derived from the data, the axis keeps
    // its present limits.
    if (const auto range = density_axis_range(data, log))
        axD->set_ylim(range->first, range->second);
}

void PlotDialog::_apply_density_axis_ticks() {
    if (axD->yscale().kind != ScaleKind::LOG) {
        axD->set_major_locator(TickLocator::automatic());
        return;
    }
    // The log branch drops any custom label function and puts minor ticks at 0.2 to 0.9 of each
    // decade.
    axD->set_major_locator(TickLocator::log());
    axD->set_tick_label_function(nullptr);
    axD->set_minor_locator(TickLocator::log({0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));
    const auto [lo, hi] = density_decade_limits(axD->get_ylim());
    axD->set_ylim(lo, hi);
}

}  // namespace laminode
