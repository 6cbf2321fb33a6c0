/*
 * Shows the states of each channel as a plot beside a table, with a summary, and builds the report
 * text from the same widgets. set_results is the way in: it stores the values, fills the labels
 * and table, then calls draw_figure, which has _plot_channel draw each channel and uses the
 * energies it returns to set the y limits. The check boxes repeat that path with the stored
 * values. Rebuilding the subplots replaces the axes, so ax is assigned anew each time.
 */
#include "ui/plots/schrodinger_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analyses/band_diagram_rules.h"
#include "analyses/schrodinger_rules.h"
#include "app/crash_handler_qt.h"
#include "common/arrays.h"

namespace laminode {
namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr int kTableMinimumWidth = 315;

// Keeps NaN and infinite samples out of the energies from which the axis limits are worked out.
void append_finite(std::vector<double>& out, std::span<const double> values) {
    for (double v : values)
        if (std::isfinite(v)) out.push_back(v);
}

void apply_energy_limits(PlotAxes& ax, std::span<const double> yvals, double min_margin_eV) {
    // Without a finite energy the panel keeps its automatic limits.
    if (const auto lim = _sch_energy_limits(yvals, min_margin_eV))
        ax.set_ylim(lim->first, lim->second);
}

}  // namespace

// Draws the band profile, the levels and, if asked, the envelopes, and returns the energies this
// call drew. plotted_bands is read and extended: channels sharing one set draw a band of the same
// label once, and a call that skips it returns no energies for it.
std::vector<double> _plot_channel(PlotAxes& ax, std::string_view key, const SchChannelView& channel,
                                  std::set<std::string>& plotted_bands, const SchPlotContext& ctx) {
    std::vector<double> yvals_local;
    const std::vector<double> x_r(ctx.x_r.begin(), ctx.x_r.end());
    const QColor color = plot_color(_sch_channel_color(key));

    const std::string band_label = _sch_channel_band_label(key, channel);
    if (!plotted_bands.contains(band_label)) {
        const DoubleArray band_profile = _sch_channel_band_profile(key, channel, ctx.out);
        ax.plot(x_r, band_profile, {.color = color, .width_pt = 1.4, .label = qtext(band_label)});
        plotted_bands.insert(band_label);
        append_finite(yvals_local, band_profile);
    }

    const DoubleArray levels_abs = _sch_channel_abs_levels(key, channel, ctx.out);
    const QString label = qtext(_sch_channel_label(key, channel));
    // With no depth points the level lines get NaN ends and don't show, but their energies are
    // still returned.
    const double x0 = x_r.empty() ? kNaN : x_r.front();
    const double x1 = x_r.empty() ? kNaN : x_r.back();
    for (std::size_t i = 0; i < levels_abs.size(); ++i) {
        const double E = levels_abs[i];
        // Only the first level carries a label, so three levels make one labelled line and two
        // with empty labels.
        ax.plot({x0, x1}, {E, E},
                {.color = color,
                 .width_pt = 1.0,
                 .dash = LineDash::DASHED,
                 .label = i == 0 ? label + qtext(band_labels::LEVELS_SUFFIX) : QString()});
        yvals_local.push_back(E);
    }

    const RowTable psi = _sch_channel_psi(channel);
    if (!ctx.show_envelopes || psi.rows == 0 || levels_abs.empty()) return yvals_local;
    // Worked out once, before the envelopes add their own energies, so all envelopes of the
    // channel share one scale. If the band was skipped above, yvals_local holds the levels alone.
    const double amp = _sch_envelope_amplitude(yvals_local, levels_abs);
    const bool rises = _sch_channel_is_conduction(channel);
    // Each envelope needs both a psi row and a level, so the shorter list decides: 6 rows and 4
    // levels give at most 4 envelopes, fewer if kSchMaxEnvelopes is lower.
    const std::size_t n_states = std::min({psi.rows, levels_abs.size(), kSchMaxEnvelopes});
    for (std::size_t i = 0; i < n_states; ++i) {
        const double E = levels_abs[i];
        std::vector<double> y_env = _sch_envelope(psi.row(i), E, amp, rises);
        ax.plot(x_r, y_env, {.color = color, .width_pt = 1.0, .alpha = 0.75});
        ax.fill_between(x_r, E, y_env, {.color = color, .alpha = 0.1, .outline_width_pt = 0.0});
        append_finite(yvals_local, y_env);
    }
    return yvals_local;
}

SchrodingerDialog::SchrodingerDialog(QWidget* parent) : Base(parent) {
    report_basename = "schrodinger_results";
    setWindowTitle(qtext(kSchWindowTitle));
    restore_geometry_or_resize(*this, "schrodinger_geometry", QSize(1120, 900));

    canvas = new PlotCanvas;
    ax = &canvas->add_subplot();
    toolbar = new NavToolbar(*canvas, this);

    summary_label = new QLabel;
    summary_label->setWordWrap(true);

    table_label = new QLabel("States and sheet density");
    table_note = new QLabel(qtext(kSchTableNote));
    table_note->setWordWrap(true);

    table = new QTableWidget(0, 5);
    // Sets the label as well as the column headers, so it must come after both table_label and
    // table are created.
    set_table_heading(false);
    for (int c = 0; c < 5; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setMinimumWidth(kTableMinimumWidth);
    table->verticalHeader()->setDefaultSectionSize(22);
    table->verticalHeader()->setVisible(false);

    chk_split_channels = new QCheckBox("Separate channel panels");
    chk_state_envelopes = new QCheckBox("Show |ψ|² state envelopes");
    for (QCheckBox* box : {chk_split_channels, chk_state_envelopes}) {
        // Checked before the signal is connected, so that setting the initial state doesn't
        // trigger a replot.
        box->setChecked(true);
        connect(box, &QCheckBox::stateChanged, this,
                reporting_errors([this] { _replot_if_possible(); }));
    }

    auto* controls = new QHBoxLayout;
    controls->addWidget(chk_split_channels);
    controls->addWidget(chk_state_envelopes);
    controls->addStretch(1);

    // Widgets created without a parent get one when their layout is attached to a panel or they
    // join the splitter, and are deleted with it.
    auto* plot_panel = new QWidget;
    auto* plot_layout = new QVBoxLayout(plot_panel);
    plot_layout->addWidget(toolbar);
    plot_layout->addLayout(controls);
    plot_layout->addWidget(canvas);

    auto* table_panel = new QWidget;
    auto* table_layout = new QVBoxLayout(table_panel);
    table_layout->addWidget(summary_label);
    table_layout->addWidget(table_label);
    table_layout->addWidget(table);
    table_layout->addWidget(table_note);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(plot_panel);
    splitter->addWidget(table_panel);
    // Extra window width goes to the plot, while the table panel tends to keep its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setHandleWidth(8);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    // The two widths add up to 1120, the default window width. The splitter scales them to the
    // space it really has and doesn't squeeze the table below its minimum.
    splitter->setSizes({830, 290});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(make_export_button_row());
}

void SchrodingerDialog::fit_table_columns() {
    // The table asks for the width of all its columns, so that every one of them shows whole
    // when the window opens.
    table->resizeColumnsToContents();
    // Room for the scroll bar is reserved even when it is hidden, so it can't cover the last
    // column later. With columns of 340 px, a 1 px frame and a 14 px bar the minimum is 356;
    // columns of 250 px would need 266, so 315 stands.
    const int frame = 2 * table->frameWidth();
    const int scroll_bar = table->verticalScrollBar()->sizeHint().width();
    table->setMinimumWidth(
        std::max(kTableMinimumWidth, table->horizontalHeader()->length() + frame + scroll_bar));
}

void SchrodingerDialog::set_table_heading(bool density_omitted) {
    const SchStatesHeading heading = _sch_states_heading(density_omitted);
    table_label->setText(qtext(heading.label));
    QStringList headers;
    for (const std::string& h : heading.headers) headers << qtext(h);
    table->setHorizontalHeaderLabels(headers);
}

// Leaving out sim keeps the simulation input given earlier, which is how a replot preserves it for
// the report.
void SchrodingerDialog::set_results(const ValueMap& out, std::optional<SimulationInput> sim) {
    _last_out = out;
    if (sim) _report_sim = std::move(sim);
    // The stored views belong to the plot that is about to be replaced.
    toolbar->reset_history();

    const std::shared_ptr<const SchrodingerRegionResult> sch = _sch_result_of(out);
    // Without a result the rows are cleared and ax points to a new subplot with nothing drawn in
    // it, so it doesn't keep referring to the earlier plot.
    if (!sch) {
        summary_label->setText(qtext(kSchNoResults));
        table->setRowCount(0);
        table_note->setText(qtext(kSchTableNote));
        ax = &canvas->add_subplot();
        canvas->draw_idle();
        return;
    }

    const SchChannels channels = _iter_schrodinger_channels(sch.get());
    set_table_heading(_sch_density_omitted(out));
    summary_label->setText(qtext(_sch_summary_text(out, *sch)));

    const std::vector<SchStateRow> rows = _sch_state_rows(out, channels);
    // The rows must exist before setItem can fill them. The table owns its items and deletes those
    // that are replaced or fall outside the new row count.
    table->setRowCount(int(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            table->setItem(int(r), int(c), new QTableWidgetItem(qtext(rows[r][c])));
    table_note->setText(qtext(_sch_table_note(out)));
    // Runs after the headers and cells are filled, since both decide the column widths.
    fit_table_columns();

    draw_figure(out, *sch);
    canvas->draw_idle();
}

void SchrodingerDialog::draw_figure(const ValueMap& out,
                                    const SchrodingerRegionResult& schrodinger) {
    const SchChannels channels = _iter_schrodinger_channels(&schrodinger);
    // A single channel uses the combined view even with the box checked. The split branch can
    // therefore rely on at least two panels when it takes front() and back().
    const bool split_channels = chk_split_channels->isChecked() && channels.size() > 1;
    const SchPlotContext ctx{out, schrodinger.x_nm_region, chk_state_envelopes->isChecked()};

    if (split_channels) {
        const std::vector<PlotAxes*> panels = canvas->add_subplots_column(int(channels.size()));
        canvas->subplots_adjust(
            {.left = 0.13, .right = 0.96, .top = 0.94, .bottom = 0.08, .hspace = 0.34});
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const auto& [key, channel] = channels[i];
            PlotAxes& panel = *panels[i];
            // A new set for each panel, so that channels sharing a band each show its profile in
            // their own panel. The limits are per panel too, so energy scales can differ between
            // panels.
            std::set<std::string> plotted_bands;
            const std::vector<double> yvals =
                _plot_channel(panel, key, channel, plotted_bands, ctx);
            panel.set_title(qtext(_sch_panel_title(_sch_channel_label(key, channel),
                                                   _sch_level_counts(key, channel, ctx.out))),
                            10.0);
            panel.set_ylabel("Energy (eV)");
            panel.grid(true, false, 0.3);
            apply_energy_limits(panel, yvals, kSchSplitMarginEv);
        }
        // The panels are stacked in one column, so only the last one names the depth axis.
        panels.back()->set_xlabel("Depth (nm)");
        ax = panels.front();
        return;
    }

    ax = &canvas->add_subplot();
    canvas->subplots_adjust({.left = 0.13, .right = 0.96, .top = 0.91, .bottom = 0.1});
    // One set for all channels here, so a band they share is drawn once. The energies are pooled
    // as well, and the limits are set after the loop to cover every channel.
    std::set<std::string> plotted_bands;
    std::vector<double> yvals;
    for (const auto& [key, channel] : channels) {
        const std::vector<double> drawn = _plot_channel(*ax, key, channel, plotted_bands, ctx);
        yvals.insert(yvals.end(), drawn.begin(), drawn.end());
    }
    ax->set_xlabel("Depth (nm)");
    ax->set_ylabel("Energy (eV)");
    ax->set_title(qtext(kSchCombinedTitle));
    ax->grid(true, false, 0.3);
    apply_energy_limits(*ax, yvals, kSchCombinedMarginEv);
}

// Reads the text back from the widgets, so the report repeats what the window shows at that
// moment, including the message for missing results.
std::string SchrodingerDialog::_report_body() const {
    QStringList table_lines;
    _table_report_lines(*table, table_lines);
    std::vector<std::string> lines;
    for (const QString& line : table_lines) lines.push_back(line.toStdString());
    return _sch_report_body(summary_label->text().toStdString(), table_label->text().toStdString(),
                            lines, table_note->text().toStdString());
}

void SchrodingerDialog::_replot_if_possible() {
    // Does nothing before the first results arrive. A copy is passed because set_results assigns
    // _last_out first and goes on reading its argument afterwards.
    if (_last_out) set_results(ValueMap(*_last_out));
}

}  // namespace laminode
