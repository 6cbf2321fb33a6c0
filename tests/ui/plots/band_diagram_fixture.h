// What the band-diagram window tests share: argument sets, registry look-ups and a
// window of the size the program opens it at.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "analyses/band_diagram_rules.h"
#include "app/window_state_qt.h"
#include "common/arrays.h"
#include "ui/plots/band_diagram_window.h"
#include "ui/plots/plot_test_support.h"

namespace laminode::testing {

namespace bl = band_labels;

inline std::shared_ptr<const DoubleArray> arr(std::vector<double> v) {
    return std::make_shared<const DoubleArray>(std::move(v));
}

inline SchrodingerChannelResult channel(const char* key, const char* label,
                                        std::vector<double> levels) {
    SchrodingerChannelResult c;
    c.key = key;
    c.label = label;
    c.E_levels_abs_eV = std::move(levels);
    return c;
}

// An index range without channels; callers append those. Both ends count: region(1, 2) over the
// depths 0, 10 and 20 puts the level lines at 10 and 20.
inline std::shared_ptr<SchrodingerRegionResult> region(std::int64_t i0, std::int64_t i1) {
    auto r = std::make_shared<SchrodingerRegionResult>();
    r->i0 = i0;
    r->i1 = i1;
    return r;
}

// Four depths, every argument given.
inline PlotBandsArgs full_args() {
    PlotBandsArgs a;
    a.x_nm = arr({0, 10, 20, 30});
    a.arrays["Ec_eV"] = arr({1.0, 0.8, 0.6, 0.5});
    a.arrays["Ev_eV"] = arr({-0.4, -0.6, -0.8, -0.9});
    a.arrays["Ei_eV"] = arr({0.3, 0.1, -0.1, -0.2});
    a.levels["Ef_eV"] = 0.0;
    a.arrays["Fn_eV"] = arr({0.01, 0.0, 0.0, 0.0});
    a.arrays["Fp_eV"] = arr({-0.01, 0.0, 0.0, 0.0});
    a.arrays["dark_Ec_eV"] = arr({1.1, 0.9, 0.7, 0.6});
    a.arrays["dark_Ev_eV"] = arr({-0.3, -0.5, -0.7, -0.8});
    a.arrays["dark_Ei_eV"] = arr({0.4, 0.2, 0.0, -0.1});
    a.levels["dark_Ef_eV"] = 0.02;
    a.arrays["Efield_Vpcm"] = arr({-2e5, -1e5, 0.0, 1e5});
    a.arrays["n_m3"] = arr({1e22, 1e23, 1e24, 1e24});
    a.arrays["p_m3"] = arr({1e10, 1e9, 1e8, 1e8});
    a.arrays["G_cm3ps"] = arr({0.0, 1e20, 2e20, kNaN});
    // The channels stand out of drawing order, and the heavy-hole one has no levels: the legend is
    // expected to list the electron levels first, then those of light holes, and nothing for heavy
    // holes.
    auto r = region(1, 3);
    r->channels.emplace_back("light_hole", channel("light_hole", "Light hole", {-0.7}));
    r->channels.emplace_back("electron", channel("electron", "Electron", {0.55, 0.6, 0.7}));
    r->channels.emplace_back("heavy_hole", channel("heavy_hole", "Heavy hole", {}));
    a.schrodinger = r;
    return a;
}

inline PlotBandsArgs minimal_args() {
    PlotBandsArgs a;
    a.x_nm = arr({0, 10, 20, 30});
    a.arrays["Ec_eV"] = arr({1.0, 0.8, 0.6, 0.5});
    a.arrays["Ev_eV"] = arr({-0.4, -0.6, -0.8, -0.9});
    return a;
}

inline QStringList registry_labels(const PlotDialog& d) {
    QStringList out;
    for (const LineItem& item : d._line_items) out << item.label;
    return out;
}

inline QStringList box_texts(const PlotDialog& d) {
    QStringList out;
    for (QCheckBox* box : d._line_checkboxes) out << box->text();
    return out;
}

// Returns a pointer into the dialog's own registry, or null when no line has that label. Look it
// up again after a replot rather than keeping it.
inline const LineItem* item(const PlotDialog& d, std::string_view label) {
    for (const LineItem& i : d._line_items)
        if (i.label == QString::fromUtf8(label.data(), qsizetype(label.size()))) return &i;
    return nullptr;
}

// Null when no box has the label, and the tests dereference the result directly, so the plotted
// arguments must include the quantity asked for.
inline QCheckBox* box(const PlotDialog& d, std::string_view label) {
    for (QCheckBox* b : d._line_checkboxes)
        if (b->text() == QString::fromUtf8(label.data(), qsizetype(label.size()))) return b;
    return nullptr;
}

inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

class BandDiagram : public ::testing::Test {
  protected:
    // Runs before the first fixture object exists. That matters because dlg_ is a widget held by
    // value, and Qt needs the application object before a widget is constructed.
    static void SetUpTestSuite() { plot_test_app(); }
    BandDiagram() {
        app_settings()->remove("plot_geometry");
        dlg_.resize(1200, 750);
        // Sized by hand because a dialog that has not been shown does not lay out its children,
        // and pixel checks depend on the canvas size.
        dlg_.canvas->resize(880, 680);
    }
    // Draws at once and then runs pending events, so that ticks and pixel boxes read afterwards
    // are up to date.
    void draw() {
        dlg_.canvas->replot();
        QCoreApplication::processEvents();
    }
    PlotDialog dlg_;
};

}  // namespace laminode::testing
