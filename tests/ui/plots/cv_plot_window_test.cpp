/*
 * Checks the capacitance-voltage window: what it draws for a sweep, how its two check boxes change
 * the view, and what happens when it closes. A test passes a PlotCvArgs to plot_cv, which fills
 * the main axes with C or 1/C² and the twin axes with the charge, then rebuilds the legend. The
 * window remembers the sweep, so toggling a box redraws it. Windows on the stack must go through
 * keep before they can close, and the saved geometry is cleared around each test because all
 * windows share one settings key.
 */
#include "ui/plots/cv_plot_window.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include "analyses/cv_plot_rules.h"
#include "analyses/cv_sweeps.h"
#include "app/window_state_qt.h"
#include "common/arrays.h"
#include "common/test_helpers.h"
#include "ui/plots/plot_test_support.h"

namespace laminode {
namespace {

namespace cl = cv_plot_labels;

const QString kGeometryKey = "cv_plot_geometry";

// Passes the length explicitly because a string_view need not end in a zero byte, and decodes as
// UTF-8 for labels with characters such as ².
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

class CvPlotWindow : public ::testing::Test {
  protected:
    // The application is set up once for the suite, before any widget exists, as Qt requires.
    static void SetUpTestSuite() { testing::plot_test_app(); }
    // Cleared before the test so that a size saved earlier cannot replace the default 900 by 650,
    // and cleared again afterwards so that nothing leaks into the next one.
    CvPlotWindow() { app_settings()->remove(kGeometryKey); }
    ~CvPlotWindow() override { app_settings()->remove(kGeometryKey); }

    static const testing::SchottkySweep& sweep() {
        // Built on the first call and shared by the later tests, which only read it.
        static const testing::SchottkySweep s;
        return s;
    }
    static PlotCvArgs sweep_args(bool with_q = true) {
        const CVResult& r = sweep().result;
        return {.V = r.V,
                .C_Fpcm2 = r.C_Fpcm2,
                .Qtop_Cpcm2 = with_q ? std::optional(r.Qtop_Cpcm2) : std::nullopt,
                .title = "CV sweep"};
    }
    // A window on the stack: not freed when it closes.
    static void keep(CVPlotDialog& d) { d.setAttribute(Qt::WA_DeleteOnClose, false); }
};

TEST_F(CvPlotWindow, ConstructionTextsAndDefaults) {
    CVPlotDialog d;
    keep(d);
    EXPECT_EQ(d.windowTitle(), "CV Plot");
    EXPECT_EQ(d.size(), QSize(900, 650));
    EXPECT_EQ(*d.geometry_settings_key, kGeometryKey);
    EXPECT_EQ(d.chk_invC2->text(), "Plot 1/C² vs V");
    EXPECT_FALSE(d.chk_invC2->isChecked());
    EXPECT_EQ(d.chk_showQ->text(), "Top electrode free charge Q(V)");
    EXPECT_TRUE(d.chk_showQ->isChecked());
    EXPECT_EQ(d.canvas->axes(), (std::vector<PlotAxes*>{d.axC, d.axQ}));
    EXPECT_TRUE(d.axQ->is_twin());
    EXPECT_EQ(d.canvas->figure_margins(),
              (FigureMargins{.left = 0.1, .right = 0.84, .top = 0.92, .bottom = 0.12}));
    EXPECT_FALSE(d._last);
    EXPECT_FALSE(d._drag_leg);
    // Nothing to redraw yet.
    d.chk_invC2->setChecked(true);
    d.chk_showQ->setChecked(false);
    EXPECT_TRUE(d.axC->lines().empty());
    EXPECT_FALSE(d._last);
}

TEST_F(CvPlotWindow, SchottkySweepInBothViews) {
    const CVResult& r = sweep().result;
    // Guards the trend check below, which would pass without testing anything on a sweep of fewer
    // than two points.
    ASSERT_GT(r.V.size(), 10u);
    struct Case {
        const char* name;
        bool inv_c2, show_q, with_q;
    };
    const Case cases[] = {
        {"capacitance and charge", false, true, true},
        {"capacitance, charge hidden", false, false, true},
        {"1/C² and charge", true, true, true},
        {"1/C², no charge given", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVPlotDialog d;
        keep(d);
        // The boxes are set before the sweep arrives, so plot_cv has to read them itself; changing
        // them afterwards is covered by the next test.
        d.chk_invC2->setChecked(c.inv_c2);
        d.chk_showQ->setChecked(c.show_q);
        d.plot_cv(sweep_args(c.with_q));
        d.canvas->replot();

        // The left margin is 0.11 once a sweep is plotted, against 0.1 in a window just built.
        EXPECT_EQ(d.canvas->figure_margins(),
                  (FigureMargins{.left = 0.11, .right = 0.84, .top = 0.92, .bottom = 0.12}));
        EXPECT_EQ(d.axC->xlabel(), q(cl::VOLTAGE_AXIS));
        EXPECT_EQ(d.axC->title(), "CV sweep");
        ASSERT_EQ(d.axC->lines().size(), 1u);
        const PlotLine& curve = *d.axC->lines().front();
        EXPECT_EQ(curve.xdata(), r.V);
        if (c.inv_c2) {
            EXPECT_EQ(curve.label(), q(cl::INV_C2));
            EXPECT_EQ(d.axC->ylabel(), q(cl::INV_C2_AXIS));
            // The curve is compared with the shared rule as a whole and then, in the loop, with
            // the formula itself, so an error in the rule would show too. For example, C = 1e-7
            // F/cm² gives 1e14.
            testing::expect_all_close(curve.ydata(), _inv_c2_curve(r.C_Fpcm2), 1e-12);
            // Reverse bias widens the depletion region: 1/C² grows as V falls, every point
            // drawn at its own height.
            for (std::size_t i = 1; i < r.V.size(); ++i) {
                // The product is negative whichever way the sweep runs: a step of -0.1 V must
                // raise the curve and a step of +0.1 V must lower it. Two equal neighbours fail as
                // well.
                EXPECT_LT((curve.ydata()[i] - curve.ydata()[i - 1]) * (r.V[i] - r.V[i - 1]), 0.0);
                EXPECT_CLOSE(curve.ydata()[i], 1.0 / (r.C_Fpcm2[i] * r.C_Fpcm2[i]), 1e-12);
            }
        } else {
            EXPECT_EQ(curve.label(), q(cl::CAPACITANCE));
            EXPECT_EQ(d.axC->ylabel(), q(cl::CAPACITANCE_AXIS));
            EXPECT_EQ(curve.ydata(), r.C_Fpcm2);
        }

        // The charge is drawn only when the box is set and the sweep brings the data.
        const bool charge = c.show_q && c.with_q;
        QStringList legend = {curve.label()};
        if (charge) {
            ASSERT_EQ(d.axQ->lines().size(), 1u);
            const PlotLine& q_line = *d.axQ->lines().front();
            EXPECT_EQ(q_line.label(), q(cl::CHARGE));
            EXPECT_EQ(q_line.ydata(), r.Qtop_Cpcm2);
            // A solid pen reports an empty dash pattern, so this tells the charge apart from the
            // solid style.
            EXPECT_FALSE(q_line.pen().dashPattern().isEmpty());
            EXPECT_EQ(d.axQ->ylabel(), q(cl::CHARGE_AXIS));
            EXPECT_FALSE(d.axQ->y_ticks().empty());
            legend << q_line.label();
        } else {
            EXPECT_TRUE(d.axQ->lines().empty());
            // Without charge the twin axes lose their label and ticks, but their spine stays and
            // closes the frame on the right.
            EXPECT_EQ(d.axQ->ylabel(), "");
            EXPECT_TRUE(d.axQ->y_ticks().empty());
        }
        EXPECT_TRUE(d.axQ->spine_visible());
        ASSERT_TRUE(d.axC->legend());
        EXPECT_EQ(d.axC->legend()->texts(), legend);
        ASSERT_TRUE(d._drag_leg);
        // The drag helper must hold the legend of this plot, not one left from an earlier drawing.
        EXPECT_EQ(d._drag_leg->legend(), d.axC->legend());
        // Placed where it covers the fewest points until the user drags it.
        EXPECT_EQ(d.axC->legend()->loc(), LegendLoc::BEST);
    }
}

TEST_F(CvPlotWindow, CheckBoxesRedrawTheRememberedSweep) {
    CVPlotDialog d;
    keep(d);
    d.plot_cv(sweep_args());
    ASSERT_TRUE(d._last);
    EXPECT_EQ(d._last->V, sweep().result.V);
    // Results are read straight after each change with no event processing between, so the redraw
    // has to finish inside the check box's signal.
    d.chk_showQ->setChecked(false);
    EXPECT_TRUE(d.axQ->lines().empty());
    EXPECT_EQ(d.axC->legend()->texts(), QStringList{q(cl::CAPACITANCE)});
    d.chk_invC2->setChecked(true);
    EXPECT_EQ(d.axC->lines().front()->label(), q(cl::INV_C2));
    d.chk_showQ->setChecked(true);
    ASSERT_EQ(d.axQ->lines().size(), 1u);
    EXPECT_EQ(d.axC->legend()->texts(), (QStringList{q(cl::INV_C2), q(cl::CHARGE)}));
    EXPECT_EQ(d.axC->lines().size(), 1u) << "each redraw starts from an empty figure";
}

// Sweeps with little or nothing to draw must still give a titled window with a legend. Each runs
// in both views, since NaN, negative and absent capacitances reach the axis scaling differently as
// C and as 1/C².
TEST_F(CvPlotWindow, TitlesAndBadSweeps) {
    struct Case {
        const char* name;
        PlotCvArgs args;
        QString title;
    };
    const Case cases[] = {
        {"no title", {.V = {0.0, -1.0}, .C_Fpcm2 = {1e-7, 5e-8}}, ""},
        {"empty title", {.V = {0.0, -1.0}, .C_Fpcm2 = {1e-7, 5e-8}, .title = ""}, ""},
        {"one point",
         {.V = {-0.5}, .C_Fpcm2 = {8e-8}, .Qtop_Cpcm2 = std::vector<double>{-2e-7}, .title = "CV"},
         "CV"},
        {"all points failed",
         {.V = {0.0, -0.5}, .C_Fpcm2 = {kNaN, kNaN}, .Qtop_Cpcm2 = std::vector<double>{kNaN, kNaN}},
         ""},
        {"negative capacitances", {.V = {0.0, -0.5, -1.0}, .C_Fpcm2 = {-1e-7, -8e-8, -6e-8}}, ""},
        {"no points", {.V = {}, .C_Fpcm2 = {}, .Qtop_Cpcm2 = std::vector<double>{}}, ""},
    };
    for (const Case& c : cases) {
        for (bool inv_c2 : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inv_c2 ? ", 1/C²" : ", C"));
            CVPlotDialog d;
            keep(d);
            d.chk_invC2->setChecked(inv_c2);
            d.plot_cv(c.args);
            // Resizing and replotting push the degenerate data through layout and drawing, where
            // an empty or NaN range could cause trouble.
            d.resize(900, 650);
            d.canvas->replot();
            EXPECT_EQ(d.axC->title(), c.title);
            ASSERT_TRUE(d.axC->legend());
            EXPECT_EQ(d.axC->legend()->texts().front(), q(inv_c2 ? cl::INV_C2 : cl::CAPACITANCE));
            // The count depends on whether charge was given, not on its contents: an empty or
            // all-NaN charge still has its legend entry.
            EXPECT_EQ(d.axC->legend()->texts().size(), c.args.Qtop_Cpcm2 ? 2 : 1);
        }
    }
}

// Each way the user ends the window: the close button and Escape.
TEST_F(CvPlotWindow, ClosingSavesTheGeometryThenFreesTheWindow) {
    const struct {
        const char* name;
        void (*end)(CVPlotDialog&);
    } endings[] = {
        {"close", [](CVPlotDialog& d) { d.close(); }},
        {"escape",
         [](CVPlotDialog& d) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // sendEvent delivers the key press at once, so the window has handled it by the time
             // the call returns.
             QCoreApplication::sendEvent(&d, &press);
         }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        app_settings()->remove(kGeometryKey);
        // The window lives on the heap here because it is expected to delete itself, and QPointer
        // turns null when that happens.
        QPointer<CVPlotDialog> d = new CVPlotDialog;
        EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
        d->plot_cv(sweep_args());
        d->show();
        d->resize(640, 480);
        // Taken after the resize and before the window ends, so it is exactly what the store
        // should receive.
        const QByteArray geometry = d->saveGeometry();
        e.end(*d);
        EXPECT_EQ(app_settings()->value(kGeometryKey).toByteArray(), geometry);
        // Deletion on close is only posted, and no event loop runs in the test, so the pending
        // deletions are carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull()) << "the window is freed once closed";
        // Does nothing when the window has freed itself, and avoids a leak when the expectation
        // above fails.
        delete d.data();
    }
    // The next sweep's window opens where the last one closed.
    CVPlotDialog next;
    keep(next);
    // Each round clears the key first, so this size comes from the last ending, Escape, and not
    // from the earlier close.
    EXPECT_EQ(next.size(), QSize(640, 480));
}

}  // namespace
}  // namespace laminode
