/*
 * Checks the window that shows bound states for a region: its texts and defaults, its summary,
 * table and panels, its saved geometry and its report. Results come from shared sample runs or
 * from small five-node channels built here, and enter through set_results, which fills the widgets
 * and keeps the output so that the display options can redraw it. A second group calls
 * _plot_channel directly on a bare axes, where lines, fills and returned values can be counted one
 * by one. Expected table and summary texts come from the same helper functions the analysis
 * offers, so those checks concern the wiring, not the physics.
 */
#include "ui/plots/schrodinger_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "analyses/schrodinger_outputs.h"
#include "analyses/schrodinger_rules.h"
#include "app/window_state_qt.h"
#include "common/arrays.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"
#include "ui/plots/plot_test_support.h"

namespace laminode {
namespace {

// Written out here instead of being read from the dialog, so that a changed key, which would lose
// users' stored window sizes, is noticed.
const QString kGeometryKey = "schrodinger_geometry";

// Takes the length from the view, since a string_view need not end in a null, and decodes UTF-8
// because the texts contain signs such as ψ and ⁻².
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The shaded areas drawn on an axes.
int fill_count(const PlotAxes& ax) {
    int n = 0;
    for (int i = 0; i < ax.canvas().graphCount(); ++i) {
        const QCPGraph* g = ax.canvas().graph(i);
        // The canvas lists the graphs of all its panels together, so the value axis picks out
        // those of one panel. A shaded area has two graphs, and only the one that fills towards
        // its partner is counted.
        if (g->valueAxis() == ax.y_axis() && g->channelFillGraph()) ++n;
    }
    return n;
}

// Returns the matches in drawing order, or an empty vector. The number of matches matters to the
// callers as much as the line: a band or level group should appear once in the legend.
std::vector<PlotLine*> lines_labelled(const PlotAxes& ax, const QString& label) {
    std::vector<PlotLine*> out;
    for (PlotLine* line : ax.lines())
        if (line->label() == label) out.push_back(line);
    return out;
}

// Qt returns an empty dash pattern for a solid pen, so any entry means a broken line.
bool dashed(const PlotLine& line) { return !line.pen().dashPattern().isEmpty(); }

// A channel over a 5-point region with one wavefunction row per level.
SchrodingerChannelResult well_channel(std::string key, std::string label, std::string band_kind,
                                      DoubleArray levels_abs, std::size_t psi_rows) {
    SchrodingerChannelResult c;
    c.key = key;
    c.label = std::move(label);
    c.band_kind = band_kind;
    c.band_label = band_kind == "conduction" ? "Ec" : "Ev";
    // The same numbers serve as absolute and as relative energies; these tests do not depend on a
    // difference between them.
    c.E_levels_abs_eV = levels_abs;
    c.E_levels_eV = levels_abs;
    // A well for either carrier with its extremum at the middle node: the conduction band dips to
    // 0.0, and the valence band peaks at -1.3, since holes are bound below that edge.
    c.band_profile_eV_region = band_kind == "conduction"
                                   ? DoubleArray{0.5, 0.1, 0.0, 0.1, 0.5}
                                   : DoubleArray{-1.8, -1.4, -1.3, -1.4, -1.8};
    // The number of wavefunction rows is set apart from the number of levels, so a test can make
    // them disagree.
    c.psi.rows = psi_rows;
    c.psi.cols = 5;
    // Rows are stored one after another, five values each. Row k is the same bump times k + 1, so
    // the first peaks at 1 and the second at 2, and rows can be told apart.
    for (std::size_t k = 0; k < psi_rows; ++k)
        for (double v : {0.0, 0.5, 1.0, 0.5, 0.0}) c.psi.values.push_back(v * double(k + 1));
    return c;
}

// One depth for each column of psi and each band value; the three lengths have to stay equal.
const DoubleArray kRegion = {10, 11, 12, 13, 14};

// Channels keep the order given, which is also the order of the split panels from top to bottom.
// Each is stored under its own key.
std::shared_ptr<SchrodingerRegionResult> region_of(
    std::initializer_list<SchrodingerChannelResult> channels) {
    auto r = std::make_shared<SchrodingerRegionResult>();
    r->x_nm_region = kRegion;
    for (const auto& c : channels) r->channels.emplace_back(c.key, c);
    return r;
}

// The smallest output the window can show: a temperature and the result. The result is handed over
// as a shared pointer to its base record type.
ValueMap output_of(std::shared_ptr<SchrodingerRegionResult> r) {
    ValueMap out;
    out.set("temperature_K", 300.0);
    out.set("schrodinger", std::shared_ptr<const ValueRecord>(std::move(r)));
    return out;
}

class SchrodingerWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::plot_test_app(); }
    // Settings outlive a test, and a geometry left over from another one would replace the default
    // size. The key is removed before and after each test so that neither direction leaks.
    SchrodingerWindow() { app_settings()->remove(kGeometryKey); }
    ~SchrodingerWindow() override { app_settings()->remove(kGeometryKey); }
};

TEST_F(SchrodingerWindow, ConstructionTextsSettingsAndDefaults) {
    SchrodingerDialog d;
    EXPECT_EQ(d.windowTitle(), "Schrödinger Region");
    EXPECT_EQ(d.size(), QSize(1120, 900));
    EXPECT_EQ(*d.geometry_settings_key, kGeometryKey);
    EXPECT_EQ(d.report_basename, "schrodinger_results");
    EXPECT_FALSE(d._last_out);
    EXPECT_FALSE(d._report_sim);
    EXPECT_EQ(d.canvas->axes(), std::vector<PlotAxes*>{d.ax});

    EXPECT_EQ(d.chk_split_channels->text(), "Separate channel panels");
    EXPECT_EQ(d.chk_state_envelopes->text(), "Show |ψ|² state envelopes");
    EXPECT_TRUE(d.chk_split_channels->isChecked());
    EXPECT_TRUE(d.chk_state_envelopes->isChecked());
    EXPECT_EQ(d.btn_copy->text(), "Copy Report");
    EXPECT_EQ(d.btn_save->text(), "Save Results…");

    EXPECT_EQ(d.summary_label->text(), "");
    EXPECT_TRUE(d.summary_label->wordWrap());
    EXPECT_EQ(d.table_label->text(), "States and sheet density");
    EXPECT_FALSE(d.table_label->wordWrap());
    EXPECT_EQ(d.table_note->text(), q(kSchTableNote));
    EXPECT_TRUE(d.table_note->wordWrap());

    QTableWidget& t = *d.table;
    EXPECT_EQ(t.rowCount(), 0);
    ASSERT_EQ(t.columnCount(), 5);
    // The line breaks only keep the columns narrow. The report prints the same headers on one
    // line, with spaces in their place.
    const char* headers[] = {"Channel", "Level", "Confinement\nenergy (eV)",
                             "Absolute\nenergy (eV)", "Sheet density\n(cm⁻²)"};
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(t.horizontalHeaderItem(c)->text(), headers[c]);
        EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(c), QHeaderView::ResizeToContents);
    }
    EXPECT_EQ(t.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(t.selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(t.minimumWidth(), 315);
    EXPECT_EQ(t.verticalHeader()->defaultSectionSize(), 22);
    EXPECT_TRUE(t.verticalHeader()->isHidden());

    QSplitter& s = *d.splitter;
    EXPECT_EQ(s.orientation(), Qt::Horizontal);
    ASSERT_EQ(s.count(), 2);
    // Plot and table sit inside the two panes, not directly in the splitter, so ancestry is tested
    // instead of identity.
    EXPECT_TRUE(s.widget(0)->isAncestorOf(d.canvas));
    EXPECT_TRUE(s.widget(1)->isAncestorOf(d.table));
    EXPECT_EQ(s.handleWidth(), 8);
    EXPECT_FALSE(s.isCollapsible(0));
    EXPECT_FALSE(s.isCollapsible(1));
    // With stretch 1 against 0, extra window width goes to the plot while the table keeps the
    // width it needs.
    EXPECT_EQ(s.widget(0)->sizePolicy().horizontalStretch(), 1);
    EXPECT_EQ(s.widget(1)->sizePolicy().horizontalStretch(), 0);

    // Before the first fill the display options change only themselves.
    d.chk_split_channels->setChecked(false);
    d.chk_state_envelopes->setChecked(false);
    // The options redraw from the stored output. With none stored they must neither fail nor draw
    // something.
    EXPECT_FALSE(d._last_out);
    EXPECT_TRUE(d.ax->lines().empty());

    // A window never filled reports the table label, the header line and the note.
    EXPECT_EQ(d._report_body(),
              "States and sheet density\n"
              "  Channel | Level | Confinement energy (eV) | Absolute energy (eV) | "
              "Sheet density (cm⁻²)\n\n" +
                  std::string(kSchTableNote));
}

TEST_F(SchrodingerWindow, GeometryKeptOnEveryWayOfClosing) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*end)(SchrodingerDialog&);
    } endings[] = {
        {"close", [](SchrodingerDialog& d) { d.close(); }},
        {"escape",
         [](SchrodingerDialog& d) {
             // Escape ends a QDialog through reject() without a call to close(), so storing the
             // geometry in only one of the two paths would miss the other.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &press);
         }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        app_settings()->remove(kGeometryKey);
        {
            SchrodingerDialog d;
            d.show();
            d.resize(960, 720);
            e.end(d);
            EXPECT_FALSE(d.isVisible());
            // The stored value is compared while the dialog still exists, since the expected bytes
            // come from it.
            EXPECT_EQ(app_settings()->value(kGeometryKey).toByteArray(), d.saveGeometry());
        }
        // Built after the first dialog is gone and never shown: the stored size has to be applied
        // during construction.
        SchrodingerDialog again;
        EXPECT_EQ(again.size(), QSize(960, 720));
    }
}

TEST_F(SchrodingerWindow, RealOutputsFillSummaryTableAndPanels) {
    using namespace laminode::testing;
    struct Case {
        const char* name;
        const ValueMap* out;
        std::vector<std::string> titles;  // split panels; one entry: the combined panel
        const char* table_label;
    };
    // The split option is on by default, yet only the quantum well, with its three channels, is
    // expected to give several panels. The others keep the combined title. Contact bias also
    // changes the table label, because occupation is left out there.
    const Case cases[] = {
        {"2DEG",
         &two_deg_electrons_output(),
         {std::string(kSchCombinedTitle)},
         "States and sheet density"},
        {"2DEG with feedback",
         &two_deg_feedback_output(),
         {std::string(kSchCombinedTitle)},
         "States and sheet density"},
        {"quantum well",
         &quantum_well_output(),
         {"Electron: 1 bound state", "Heavy hole: 2 bound states", "Light hole: 1 bound state"},
         "States and sheet density"},
        {"contact bias",
         &contact_bias_output(),
         {std::string(kSchCombinedTitle)},
         "States (occupation omitted)"},
        {"no bound states",
         &no_bound_states_output(),
         {std::string(kSchCombinedTitle)},
         "States and sheet density"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchrodingerDialog d;
        d.set_results(*c.out);
        // The result and its channels are read from the output with the analysis helpers, which
        // gives the expected rows and levels below.
        const auto sch = _sch_result_of(*c.out);
        const SchChannels channels = _iter_schrodinger_channels(sch.get());

        EXPECT_EQ(d.summary_label->text(), q(_sch_summary_text(*c.out, *sch)));
        EXPECT_EQ(d.table_label->text(), c.table_label);
        const std::vector<SchStateRow> rows = _sch_state_rows(*c.out, channels);
        ASSERT_EQ(d.table->rowCount(), int(rows.size()));
        for (int r = 0; r < d.table->rowCount(); ++r)
            for (int col = 0; col < 5; ++col)
                EXPECT_EQ(d.table->item(r, col)->text(), q(rows[std::size_t(r)][std::size_t(col)]));

        const std::vector<PlotAxes*> panels = d.canvas->axes();
        ASSERT_EQ(panels.size(), c.titles.size());
        // The public pointer has to follow the first of the panels, which set_results may have
        // replaced.
        EXPECT_EQ(d.ax, panels.front());
        for (std::size_t i = 0; i < panels.size(); ++i) {
            SCOPED_TRACE(c.titles[i]);
            PlotAxes& p = *panels[i];
            EXPECT_EQ(p.title(), q(c.titles[i]));
            EXPECT_EQ(p.ylabel(), "Energy (eV)");
            // The depth axis is labelled once, under the bottom panel.
            EXPECT_EQ(p.xlabel(), i + 1 == panels.size() ? "Depth (nm)" : "");
            // The limits are set from the drawn values, and setting them turns automatic scaling
            // off.
            EXPECT_FALSE(p.autoscale_y());
            const auto [lo, hi] = p.get_ylim();
            EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi) && lo < hi);
        }
        // Every level lies inside the panel of its channel.
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const auto& [key, ch] = channels[i];
            // With split panels channel i belongs to panel i. With one combined panel the index is
            // capped: for three channels and one panel, 0, 1 and 2 all become 0.
            PlotAxes& p = *panels[std::min(i, panels.size() - 1)];
            const auto [lo, hi] = p.get_ylim();
            for (double e : _sch_channel_abs_levels(key, ch, *c.out)) {
                // Strictly inside: a level exactly on a limit would be hidden by the frame of the
                // panel.
                EXPECT_GT(e, lo);
                EXPECT_LT(e, hi);
            }
        }
    }
}

TEST_F(SchrodingerWindow, DisplayOptionsRedrawTheLastOutput) {
    SchrodingerDialog d;
    d.resize(1120, 900);
    // Shown at a known size, so that the panels get real heights; the tick count checked further
    // down depends on them.
    d.show();
    const ValueMap& out = testing::quantum_well_output();
    const SimulationInput sim = testing::quantum_well_input();
    d.set_results(out, sim);
    ASSERT_EQ(d.canvas->axes().size(), 3u);
    for (PlotAxes* p : d.canvas->axes()) EXPECT_GT(fill_count(*p), 0);

    // One panel: the valence band is drawn once, in the colour of the first hole channel.
    d.chk_split_channels->setChecked(false);
    // The panels are asked for again after every switch, because a redraw makes new ones and
    // pointers from before may no longer be valid.
    ASSERT_EQ(d.canvas->axes().size(), 1u);
    EXPECT_EQ(d.ax->title(), q(kSchCombinedTitle));
    const std::vector<PlotLine*> ev = lines_labelled(*d.ax, "Ev");
    ASSERT_EQ(ev.size(), 1u);
    // Heavy and light holes share one valence band. The heavy-hole channel comes first, so its
    // colour is used.
    EXPECT_EQ(ev.front()->pen().color(), plot_color("#8b1e3f"));
    EXPECT_EQ(lines_labelled(*d.ax, "Ec").size(), 1u);
    for (const char* label : {"Electron levels", "Heavy hole levels", "Light hole levels"})
        EXPECT_EQ(lines_labelled(*d.ax, label).size(), 1u) << label;
    // A panel made anew gets the ticks its height allows.
    d.canvas->replot();
    EXPECT_GT(d.ax->y_ticks().size(), 4u);

    d.chk_state_envelopes->setChecked(false);
    // The switch takes away the envelope outlines together with their fills, which is why the line
    // count below has no envelopes in it.
    EXPECT_EQ(fill_count(*d.ax), 0);
    EXPECT_EQ(d.ax->lines().size(), 2u + 4u);  // Ec, Ev and four level lines

    // The summary, the table and the report's input stay those of the run.
    const QString summary = d.summary_label->text();
    d.chk_split_channels->setChecked(true);
    EXPECT_EQ(d.summary_label->text(), summary);
    // One electron, two heavy-hole and one light-hole state make four rows, however the panels are
    // arranged.
    EXPECT_EQ(d.table->rowCount(), 4);
    ASSERT_TRUE(d._report_sim);
    EXPECT_EQ(*d._report_sim, sim);
    EXPECT_NE(d.build_report_text().find("Layer structure"), std::string::npos);
    // Passing an output without an input does not erase the input given before, so the report
    // still describes the layers.
    d.set_results(out);
    EXPECT_EQ(*d._report_sim, sim);
}

TEST_F(SchrodingerWindow, WithoutAResultTheWindowSaysSo) {
    SchrodingerDialog d;
    // A good result is shown first, so that rows, lines or texts left behind by it would be
    // noticed after the failed one.
    d.set_results(testing::contact_bias_output());
    ASSERT_GT(d.table->rowCount(), 0);
    // A failed bound-state solve leaves the output without a result.
    const ValueMap& failed = testing::failed_region_output();
    d.set_results(failed);
    EXPECT_EQ(d.summary_label->text(), q(kSchNoResults));
    EXPECT_EQ(d.table->rowCount(), 0);
    ASSERT_EQ(d.canvas->axes().size(), 1u);
    // The window keeps an empty axes instead of none, so code that uses ax needs no check.
    EXPECT_EQ(d.ax, d.canvas->axes().front());
    EXPECT_TRUE(d.ax->lines().empty());
    // The output is kept even though it holds no result. A later switch then repeats the message
    // instead of bringing back the earlier picture.
    ASSERT_TRUE(d._last_out);
    EXPECT_TRUE(d._last_out->contains("schrodinger_error"));
    // Equal pointers show that the stored output shares its arrays with the caller's map; the data
    // is not duplicated.
    EXPECT_EQ(d._last_out->at("x_nm").array_ptr(), failed.at("x_nm").array_ptr());
    // Label and headers stay as the last result set them.
    EXPECT_EQ(d.table_label->text(), "States (occupation omitted)");
    EXPECT_EQ(d.table->horizontalHeaderItem(4)->text(), "Occupation");
    d.chk_split_channels->setChecked(false);
    EXPECT_EQ(d.summary_label->text(), q(kSchNoResults));
}

TEST_F(SchrodingerWindow, ReportCopiedAndSaved) {
    // Answers the save dialog from a list and records how it was opened, so the test does not wait
    // for a user.
    RecordingProvider dialogs;
    TempDir dir;
    SchrodingerDialog d;
    d.set_results(testing::two_deg_electrons_output(), testing::two_deg_input(false));
    const std::string body = d._report_body();
    const std::string summary = d.summary_label->text().toStdString();
    // Summary, blank line, label, header and rows, in that order. The first row is checked only up
    // to its level number, because the energies depend on the solver.
    EXPECT_TRUE(body.starts_with(summary + "\n\nStates and sheet density\n  Channel | Level | "
                                           "Confinement energy (eV) | Absolute energy (eV) | "
                                           "Sheet density (cm⁻²)\n  Electron | 1 | "));
    EXPECT_TRUE(body.ends_with("\n\n" + d.table_note->text().toStdString()));
    // Only the beginning is compared, since the note may carry more text after the fixed part.
    EXPECT_TRUE(d.table_note->text().startsWith(q(kSchTableNote)));

    d.btn_copy->click();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(copied.starts_with("Schrödinger Region\n\nLaminode ")) << copied;
    EXPECT_NE(copied.find("\n\nLayer structure (surface → rear)\n"), std::string::npos);
    // The copied report is the common heading and layer list followed by exactly the body, closed
    // by one line break.
    EXPECT_TRUE(copied.ends_with("\n\n" + body + "\n"));

    // The name has a space and no extension: the space must survive, and .txt is expected to be
    // added.
    const auto path = dir.path() / "bound states";
    dialogs.save_names.push_back(QString::fromStdString(path.string()));
    d.btn_save->click();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.file_dialogs[0].caption, "Save Results");
    EXPECT_EQ(dialogs.file_dialogs[0].dir, "schrodinger_results.txt");
    std::ifstream in(path.string() + ".txt");
    std::stringstream saved;
    saved << in.rdbuf();
    // The same report, but for the minute on the provenance line.
    const auto from_layers = [](const std::string& text) {
        // If the marker is missing, find returns npos, and substr would throw. The smaller of npos
        // and the size gives an empty string instead. The copied text was already shown to contain
        // the marker, so two empty strings cannot pass as equal.
        return text.substr(std::min(text.find("Layer structure"), text.size()));
    };
    EXPECT_TRUE(saved.str().starts_with("Schrödinger Region\n\nLaminode "));
    EXPECT_EQ(from_layers(saved.str()), from_layers(copied));

    // A cell without an item reads as nothing between its separators.
    delete d.table->takeItem(0, 4);
    // takeItem hands the cell to the caller, hence the delete. The row must keep its last
    // separator, so that the columns of the report still line up with the header.
    EXPECT_NE(
        d._report_body().find("\n  Electron | 1 | " + d.table->item(0, 2)->text().toStdString() +
                              " | " + d.table->item(0, 3)->text().toStdString() + " | \n"),
        std::string::npos);
}

// Tests the drawing of one channel without the window around it. ax_ is a reference bound from
// canvas_, so canvas_ has to be declared first. out_ stays empty: these channels bring their own
// energies.
class ChannelPlot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::plot_test_app(); }
    PlotCanvas canvas_;
    PlotAxes& ax_ = canvas_.add_subplot();
    ValueMap out_;
};

TEST_F(ChannelPlot, BandLevelsAndAtMostSixEnvelopes) {
    // Eight levels, two more than get an envelope, evenly spaced by 0.04 eV so that the envelope
    // height can be computed by hand.
    const DoubleArray levels = {0.02, 0.06, 0.1, 0.14, 0.18, 0.22, 0.26, 0.3};
    const SchrodingerChannelResult c =
        well_channel("electron", "Electron", "conduction", levels, 8);
    std::set<std::string> bands;
    // bands goes in and out: it names the band edges already on this panel, and the call adds its
    // own. The returned values are those drawn, which the window needs for its limits.
    const std::vector<double> drawn =
        _plot_channel(ax_, "electron", {.channel = &c}, bands, {out_, kRegion, true});

    EXPECT_EQ(bands, std::set<std::string>{"Ec"});
    const std::vector<PlotLine*> lines = ax_.lines();
    // The order is fixed and used by index below: the band at 0, levels at 1 to 8, envelopes at 9
    // to 14.
    ASSERT_EQ(lines.size(), 1u + 8u + 6u);
    // Line widths are given in points but stored in the pen as pixels, so the expected 1.4 is
    // converted with the canvas's own factor.
    const double px = canvas_.points_to_pixels(1.0);
    EXPECT_EQ(lines[0]->label(), "Ec");
    EXPECT_FALSE(dashed(*lines[0]));
    EXPECT_DOUBLE_EQ(lines[0]->pen().widthF(), 1.4 * px);
    EXPECT_EQ(lines[0]->pen().color(), plot_color("#1f77b4"));
    for (std::size_t i = 0; i < 8; ++i) {
        const PlotLine& level = *lines[1 + i];
        // Only the first level carries the label; otherwise the legend would repeat it eight
        // times.
        EXPECT_EQ(level.label(), i == 0 ? "Electron levels" : "");
        EXPECT_TRUE(dashed(level));
        // Two points are enough for a flat line across the region, from its first depth to its
        // last.
        EXPECT_EQ(level.xdata(), (std::vector<double>{10, 14}));
        EXPECT_EQ(level.ydata(), (std::vector<double>{levels[i], levels[i]}));
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const PlotLine& env = *lines[9 + i];
        EXPECT_EQ(env.label(), "");
        EXPECT_NEAR(env.pen().color().alphaF(), 0.75, 0.01);
        // Conduction envelopes stand on their level as a baseline, so none of their points falls
        // below it.
        for (double y : env.ydata()) EXPECT_GE(y, levels[i]);
    }
    EXPECT_EQ(fill_count(ax_), 6);

    // Band values, the levels, then the envelopes, 0.04 eV apart: amplitude 0.28 × 0.04.
    const double amp = 0.28 * 0.04;
    // 5 band values, 8 levels and 6 envelopes of 5 points make 43 values.
    EXPECT_EQ(drawn.size(), 5u + 8u + 6u * 5u);
    EXPECT_EQ(std::vector<double>(drawn.begin(), drawn.begin() + 5), c.band_profile_eV_region);
    EXPECT_EQ(std::vector<double>(drawn.begin() + 5, drawn.begin() + 13), levels);
    // The first row peaks at 1, so its envelope rises by the full amplitude: 0.02 + 0.0112 =
    // 0.0312 eV.
    EXPECT_CLOSE(*std::max_element(lines[9]->ydata().begin(), lines[9]->ydata().end()),
                 levels[0] + amp, 1e-9);
}

TEST_F(ChannelPlot, EnvelopeConditions) {
    struct Case {
        const char* name;
        std::size_t levels, psi_rows;
        bool show;
        int envelopes;
    };
    // An envelope needs both a level and a row of psi, so the smaller count wins: three levels
    // with two rows give two. With the switch off there are none, whatever the data.
    const Case cases[] = {
        {"three levels, two rows", 3, 2, true, 2},
        {"switched off", 3, 3, false, 0},
        {"no rows", 3, 0, true, 0},
        {"no levels", 0, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotCanvas canvas;
        PlotAxes& ax = canvas.add_subplot();
        DoubleArray levels;
        // Hole levels go down from the band top at -1.3: -1.35, -1.40, -1.45.
        for (std::size_t i = 0; i < c.levels; ++i) levels.push_back(-1.35 - 0.05 * double(i));
        const SchrodingerChannelResult h =
            well_channel("heavy_hole", "Heavy hole", "valence", levels, c.psi_rows);
        std::set<std::string> bands;
        const std::vector<double> drawn =
            _plot_channel(ax, "heavy_hole", {.channel = &h}, bands, {out_, kRegion, c.show});
        EXPECT_EQ(fill_count(ax), c.envelopes);
        EXPECT_EQ(ax.lines().size(), 1u + c.levels + std::size_t(c.envelopes));
        // For three levels and two rows this is 5 + 3 + 10 = 18. Without levels only the five band
        // values remain.
        EXPECT_EQ(drawn.size(), 5u + c.levels + 5u * std::size_t(c.envelopes));
        // Valence envelopes hang below their levels.
        for (int k = 0; k < c.envelopes; ++k)
            for (double y : ax.lines()[1 + c.levels + std::size_t(k)]->ydata())
                EXPECT_LE(y, levels[std::size_t(k)]);
    }
}

TEST_F(ChannelPlot, SharedPanelDrawsABandOnce) {
    const SchrodingerChannelResult hh =
        well_channel("heavy_hole", "Heavy hole", "valence", {-1.32}, 1);
    const SchrodingerChannelResult lh =
        well_channel("light_hole", "Light hole", "valence", {-1.36}, 1);
    std::set<std::string> bands;
    // The first call puts Ev into bands; the second finds it there and draws no band line, and its
    // return value leaves the band out as well.
    _plot_channel(ax_, "heavy_hole", {.channel = &hh}, bands, {out_, kRegion, true});
    const std::vector<double> second =
        _plot_channel(ax_, "light_hole", {.channel = &lh}, bands, {out_, kRegion, true});
    EXPECT_EQ(lines_labelled(ax_, "Ev").size(), 1u);
    // The second channel's span is its level alone, so its envelope takes the floor height.
    ASSERT_EQ(second.size(), 1u + 5u);
    EXPECT_EQ(second.front(), -1.36);
    // The envelope of a hole hangs down, so the lowest value is -1.36 - 0.003 = -1.363. Without a
    // least height, a span of zero would flatten it onto its level.
    EXPECT_CLOSE(*std::min_element(second.begin(), second.end()), -1.36 - 0.003, 1e-9);
    EXPECT_EQ(lines_labelled(ax_, "Light hole levels").front()->pen().color(),
              plot_color("#c97b00"));
}

TEST_F(SchrodingerWindow, BadChannelsShowWhatTheyCan) {
    // NaN levels, a channel without states and a band of NaN: lines and gaps, finite limits
    // where anything is finite, automatic ones where nothing is.
    SchrodingerChannelResult e = well_channel("electron", "Electron", "conduction", {kNaN, 0.2}, 2);
    // No levels and no rows, but a usable band profile, so this panel still has something finite
    // to set its limits from.
    SchrodingerChannelResult hh = well_channel("heavy_hole", "Heavy hole", "valence", {}, 0);
    SchrodingerChannelResult lh = well_channel("light_hole", "Light hole", "valence", {kNaN}, 1);
    // The region stays five nodes long while band, level and wavefunction of this channel are all
    // NaN, so nothing on its panel is finite.
    lh.band_profile_eV_region = DoubleArray(5, kNaN);
    lh.psi.values.assign(5, kNaN);
    SchrodingerDialog d;
    d.set_results(output_of(region_of({e, hh, lh})));
    ASSERT_EQ(d.canvas->axes().size(), 3u);
    const std::vector<PlotAxes*> p = d.canvas->axes();
    EXPECT_EQ(p[1]->title(), "Heavy hole: 0 bound states");
    EXPECT_EQ(p[2]->title(), "Light hole: 1 bound state");
    for (int i : {0, 1}) {
        const auto [lo, hi] = p[std::size_t(i)]->get_ylim();
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi)) << i;
    }
    // With no finite value there is nothing to compute limits from, so none are set and automatic
    // scaling stays on.
    EXPECT_TRUE(p[2]->autoscale_y());
    // Two electron levels, no heavy-hole level and one light-hole level: a NaN level keeps its row
    // and prints as nan.
    EXPECT_EQ(d.table->rowCount(), 3);
    EXPECT_EQ(d.table->item(0, 2)->text(), "nan");
    // The electron's upper level, a box state of the five-node region, is the wall's; the NaN
    // level of the light holes says nothing and counts as bound.
    EXPECT_NE(d.summary_label->text().indexOf("States: Electron 1 bound, 1 confined by the region "
                                              "edge · Heavy hole none · Light hole 1"),
              -1);
    // Painting has to get through NaN data as well, not only the limit calculation.
    d.canvas->replot();
    d.chk_split_channels->setChecked(false);
    // On the combined panel the finite electron and heavy-hole values set the limits; the NaN
    // values of the light holes must not spread into them.
    const auto [lo, hi] = d.ax->get_ylim();
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
    d.canvas->replot();
}

}  // namespace
}  // namespace laminode
