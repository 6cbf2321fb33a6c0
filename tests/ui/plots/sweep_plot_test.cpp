/*
 * Exercises plot_result, which turns a sweep result (a map of knob details plus a list of rows)
 * into one curve with labels, scales, a title and a legend, and save_plot_png, which writes the
 * figure to disk. The fixture builds a canvas with one set of axes, and its helpers build the
 * input maps. Tests plot into the current axes, then read the outcome back through the same axes.
 * Checks on axis ranges and legend placement come after a replot. A test that plots more than once
 * asks for new axes first.
 */
#include "ui/plots/sweep_plot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/qt_test_support.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_dirs.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_legend.h"
#include "ui/plots/plot_test_support.h"

namespace laminode {
namespace {

// The canvas and axes are built afresh for each test, so no curve, range or dragged legend carries
// over from one test to the next.
class SweepPlot : public ::testing::Test {
  protected:
    // Qt needs its application object before a widget is constructed, and plot_ is a member, so
    // this has to run ahead of the first fixture constructor.
    static void SetUpTestSuite() { testing::plot_test_app(); }

    SweepPlot() {
        plot_.resize(sweep_figure_size(plot_));
        plot_.tight_layout();
        ax_ = &plot_.add_subplot();
    }

    // The sweep window clears the figure and adds one axes before each plot.
    void new_axes() { ax_ = &plot_.add_subplot(); }

    // Layer 2 and GaAs are fixed here, which is where the "Layer 2 (GaAs)" prefix in the expected
    // x labels comes from. The temperature case carries the same two entries yet expects no
    // prefix, so param decides whether they are used.
    static ValueMap result(const char* param, const char* label, MapList rows) {
        return ValueMap{{"layer_index", 2},       {"layer_material", "GaAs"}, {"param", param},
                        {"attr", "thickness_nm"}, {"label", label},           {"warning", Value()},
                        {"rows", std::move(rows)}};
    }

    // Each row has a different hole: sheet resistance is infinite in the second, the ionised
    // fraction exists only in the first, and extra_key only in the third.
    static MapList thickness_rows() {
        return MapList{
            ValueMap{{"value", 10.0}, {"Rsheet_ohm_sq", 4000.0}, {"ionised_fraction_swept", 0.2}},
            ValueMap{{"value", 20.0}, {"Rsheet_ohm_sq", kInf}},
            ValueMap{{"value", 30.0}, {"Rsheet_ohm_sq", 900.0}, {"extra_key", 3.0}},
        };
    }

    QString title() { return ax_->title(); }
    // Reads the first line of the current axes, so plot_result must have run on them since the
    // last new_axes().
    QCPGraph* graph() { return ax_->lines().at(0)->graph(); }
    QCPLegend* legend() { return ax_->legend() ? ax_->legend()->qcp_legend() : nullptr; }

    PlotCanvas plot_;
    // Points at axes obtained from plot_, not owned here; new_axes() redirects it, and the
    // accessors above follow.
    PlotAxes* ax_ = nullptr;
};

TEST_F(SweepPlot, LabelsAxesAndScalesByFigureOfMerit) {
    struct Case {
        const char* name;
        const char* param;
        const char* label;
        PlotResultOptions options;
        const char* xlabel;
        const char* ylabel;
        const char* title;
        const char* legend;
        bool log_y;
        bool log_x;
    };
    const Case cases[] = {
        {"default figure of merit on a layer knob",
         "thickness",
         "thickness (nm)",
         {},
         "Layer 2 (GaAs) thickness (nm)",
         "Sheet resistance (Ω/sq)",
         "Sheet resistance vs thickness",
         "Sheet resistance",
         true,
         false},
        {"global knob, device prefix, log x",
         "temperature",
         "temperature (K)",
         {.device = "HEMT", .logx = true},
         "Temperature (K)",
         "Sheet resistance (Ω/sq)",
         "HEMT: Sheet resistance vs temperature",
         "Sheet resistance",
         true,
         true},
        {"doping knob: the label's unit as the windows write it",
         "doping",
         "Nd (cm^-3, surface-side)",
         {},
         "Layer 2 (GaAs) Nd (cm⁻³, surface-side)",
         "Sheet resistance (Ω/sq)",
         "Sheet resistance vs doping",
         "Sheet resistance",
         true,
         false},
        {"unitless linear figure of merit",
         "thickness",
         "thickness (nm)",
         {.fom = "ionised_fraction_swept"},
         "Layer 2 (GaAs) thickness (nm)",
         "Ionised fraction (swept layer)",
         "Ionised fraction (swept layer) vs thickness",
         "Ionised fraction (swept layer)",
         false,
         false},
        {"key without a spec",
         "thickness",
         "thickness (nm)",
         {.fom = "extra_key"},
         "Layer 2 (GaAs) thickness (nm)",
         "extra_key",
         "extra_key vs thickness",
         "extra_key",
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_axes();
        plot_result(*ax_, result(c.param, c.label, thickness_rows()), c.options);
        plot_.replot();
        // From the second case on, a count of 1 also shows that the previous case's curve went
        // away with its axes.
        ASSERT_EQ(plot_.graphCount(), 1);
        EXPECT_EQ(ax_->xlabel(), QString::fromUtf8(c.xlabel));
        EXPECT_EQ(ax_->ylabel(), QString::fromUtf8(c.ylabel));
        EXPECT_EQ(title(), QString::fromUtf8(c.title));
        EXPECT_EQ(graph()->name(), QString::fromUtf8(c.legend));
        // Comparing two booleans checks both directions: a linear case fails if the axis has
        // turned logarithmic.
        EXPECT_EQ(ax_->y_axis()->scaleType() == QCPAxis::stLogarithmic, c.log_y);
        EXPECT_EQ(ax_->x_axis()->scaleType() == QCPAxis::stLogarithmic, c.log_x);
        // Asserted rather than expected, because the next lines dereference the legend.
        ASSERT_NE(legend(), nullptr);
        EXPECT_TRUE(legend()->visible());
        EXPECT_EQ(ax_->legend()->texts(), QStringList{QString::fromUtf8(c.legend)});
        EXPECT_EQ(graph()->pen().color(), QColor("#2f5fd0"));
    }
}

TEST_F(SweepPlot, MissingAndInfiniteValuesLeaveGaps) {
    plot_result(*ax_, result("thickness", "thickness (nm)", thickness_rows()),
                {.fom = "ionised_fraction_swept"});
    auto data = graph()->data();
    // A row without the key keeps its place as a NaN point instead of being dropped, so three rows
    // give 0.2, NaN, NaN.
    ASSERT_EQ(data->size(), 3);
    EXPECT_EQ(data->at(0)->value, 0.2);
    EXPECT_TRUE(std::isnan(data->at(1)->value));
    EXPECT_TRUE(std::isnan(data->at(2)->value));

    new_axes();
    plot_result(*ax_, result("thickness", "thickness (nm)", thickness_rows()));
    plot_.replot();
    // Fetched again because the earlier pointer belongs to the curve on the previous axes.
    data = graph()->data();
    EXPECT_EQ(data->at(0)->value, 4000.0);
    EXPECT_TRUE(std::isnan(data->at(1)->value));
    // The y range spans the finite points only.
    EXPECT_LT(ax_->y_axis()->range().lower, 900.0);
    // Strict bounds mean the range reaches past the extreme points, 900 and 4000, while the
    // infinite middle row must not stretch it.
    EXPECT_GT(ax_->y_axis()->range().upper, 4000.0);
    EXPECT_TRUE(std::isfinite(ax_->y_axis()->range().upper));
}

TEST_F(SweepPlot, EmptyResultStillDrawsLabelsAndLegend) {
    plot_result(*ax_, result("thickness", "thickness (nm)", {}));
    plot_.replot();
    ASSERT_EQ(plot_.graphCount(), 1);
    EXPECT_EQ(graph()->data()->size(), 0);
    EXPECT_EQ(graph()->name(), "Sheet resistance");
    EXPECT_EQ(title(), "Sheet resistance vs thickness");
}

TEST_F(SweepPlot, MissingRowsOrValueIsAKeyError) {
    ValueMap bad = result("thickness", "thickness (nm)", {});
    // Removing the key differs from the empty list in the test above: no rows is a valid result,
    // no "rows" entry is an error.
    bad.erase("rows");
    EXPECT_THROW(plot_result(*ax_, bad), KeyError);
    // The swept value is mandatory in a row, whereas a missing figure of merit merely leaves a
    // gap.
    EXPECT_THROW(plot_result(*ax_, result("thickness", "thickness (nm)",
                                          MapList{ValueMap{{"Rsheet_ohm_sq", 1.0}}})),
                 KeyError);
}

TEST_F(SweepPlot, LegendAvoidsTheCurve) {
    // A curve rising from the lower left to the upper right leaves the upper left free.
    MapList rows;
    for (int i = 1; i <= 20; ++i)
        rows.push_back(ValueMap{{"value", double(i)}, {"ionised_fraction_swept", double(i)}});
    plot_result(*ax_, result("thickness", "thickness (nm)", rows),
                {.fom = "ionised_fraction_swept"});
    plot_.replot();
    EXPECT_EQ(ax_->legend()->placed_loc(), LegendLoc::UPPER_LEFT);

    // A falling curve leaves the upper right free, the first choice.
    new_axes();
    // Mirrors the line: y runs from 20 at x = 1 down to 1 at x = 20.
    for (auto& row : rows) row.set("ionised_fraction_swept", 21.0 - row.get_double("value"));
    plot_result(*ax_, result("thickness", "thickness (nm)", rows),
                {.fom = "ionised_fraction_swept"});
    plot_.replot();
    EXPECT_EQ(ax_->legend()->placed_loc(), LegendLoc::UPPER_RIGHT);
}

TEST_F(SweepPlot, SavesAPngOfTheFigureAt130Dpi) {
    MapList rows;
    for (int i = 0; i < 9; ++i) {
        // Half-decade steps from 1e16 to 1e20, so the resistance below falls from 30000 to 3.
        const double nd = std::pow(10.0, 16 + 0.5 * i);
        rows.push_back(ValueMap{{"value", nd}, {"Rsheet_ohm_sq", 3e20 / nd}});
    }
    ValueMap sweep = result("doping", "Nd (cm^-3, surface-side)", rows);
    plot_result(*ax_, sweep, {.logx = true});

    const TempDir dir;
    const auto path = dir.path() / "sweep_plot_test.png";
    save_plot_png(plot_, QString::fromStdString(path.string()));

    std::ifstream in(path, std::ios::binary);
    // Zero-filled so that a missing or short file fails the comparison instead of leaving
    // indeterminate bytes in it.
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const QImage image(QString::fromStdString(path.string()));
    // 910 pixels at 130 dpi is 7 inches; 572 is 4.4 inches, with one pixel allowed for rounding.
    EXPECT_EQ(image.width(), 910);
    EXPECT_NEAR(image.height(), 572, 1);
    // The resolution is held as whole dots per metre, hence the tolerance: 130 dpi is about
    // 5118.1, and 5118 converts back to 129.997.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 130.0, 0.5);

    EXPECT_THROW(save_plot_png(plot_, "/nonexistent-folder/plot.png"), OSError);
}

TEST_F(SweepPlot, LegendCanBeDraggedAndStaysWhereDropped) {
    NavToolbar toolbar(plot_);
    // Pan mode is on from the start, so the legend and the toolbar compete for the same
    // left-button drag.
    toolbar.pan();
    plot_result(*ax_, result("thickness", "thickness (nm)", thickness_rows()));
    plot_.replot();
    // Needs the replot above, which lays the legend out.
    const QPointF start = QRectF(legend()->outerRect()).center();
    const QPointF target = QRectF(ax_->axis_rect()->rect()).center();
    const QCPRange x_before = ax_->x_axis()->range();

    // sendEvent delivers at once, without an event loop. The buttons argument is the state after
    // the event, so a release passes NoButton.
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, plot_.mapToGlobal(pos), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&plot_, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, target, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, target, Qt::NoButton);
    plot_.replot();

    EXPECT_NEAR(QRectF(legend()->outerRect()).center().x(), target.x(), 3.0);
    EXPECT_NEAR(QRectF(legend()->outerRect()).center().y(), target.y(), 3.0);
    // Dragging the legend does not pan the data, and panning is back afterwards.
    EXPECT_EQ(ax_->x_axis()->range(), x_before);
    EXPECT_EQ(toolbar.mode(), NavToolbar::Mode::PAN);
    // 20 pixels inside the corner, away from the legend now at the centre, so this drag reaches
    // the axes.
    const QPointF elsewhere = QRectF(ax_->axis_rect()->rect()).bottomRight() - QPointF(20, 20);
    send(QEvent::MouseButtonPress, elsewhere, Qt::LeftButton);
    send(QEvent::MouseMove, elsewhere - QPointF(40, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, elsewhere - QPointF(40, 0), Qt::NoButton);
    // Dragging 40 pixels left pulls the data left, which raises the lower limit.
    EXPECT_GT(ax_->x_axis()->range().lower, x_before.lower);
    // A later replot keeps the dropped position instead of choosing again.
    plot_.replot();
    EXPECT_NEAR(QRectF(legend()->outerRect()).center().x(), target.x(), 3.0);
}

}  // namespace
}  // namespace laminode
