/*
 * Runs the plotting layer on a real canvas and compares what it ends up holding with numbers
 * worked out by hand: axis ranges, graph data, pens, tick labels and pixel boxes. Most tests
 * follow one path: they set up data and limits on an axes, replot, then read back state that the
 * replot brings up to date. Mouse input reaches the toolbar and the draggable legend as synthetic
 * Qt events, and redraws left in the event queue happen when a test processes events. Three
 * coordinate systems meet here: widget pixels with y downward, display pixels with y upward, and
 * fractions of the figure or axes.
 */
#include "ui/plots/plot_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <cmath>
#include <filesystem>

#include "analyses/plot_scale.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_legend.h"
#include "ui/plots/plot_test_support.h"

namespace laminode {
namespace {

TEST(PlotColor, NamesHexAndGreyLevels) {
    EXPECT_EQ(plot_color("blue"), QColor(0, 0, 255));
    EXPECT_EQ(plot_color("green"), QColor(0, 128, 0));
    EXPECT_EQ(plot_color("#8b1e3f"), QColor(0x8b, 0x1e, 0x3f));
    EXPECT_EQ(plot_color("0.5"), QColor(128, 128, 128));
    EXPECT_EQ(plot_color("0.25"), QColor(64, 64, 64));
    EXPECT_FALSE(plot_color("1.5").isValid());
    EXPECT_FALSE(plot_color("no colour").isValid());
}

// Gives each test its own canvas of 1000 x 800 pixels with one axes. The round size lets pixel
// positions turn into fractions by hand. The canvas is the longer-lived of the two: ax_ only
// points at what add_subplot returned.
class Canvas : public ::testing::Test {
  protected:
    // Qt needs the application object before any widget is constructed, and the suite set-up runs
    // before the first fixture and its canvas_ member.
    static void SetUpTestSuite() { testing::plot_test_app(); }
    Canvas() {
        canvas_.resize(1000, 800);
        ax_ = &canvas_.add_subplot();
    }
    PlotCanvas canvas_;
    PlotAxes* ax_;
};

TEST_F(Canvas, MarginsStayFractionsOfTheFigureOnEveryResize) {
    canvas_.subplots_adjust({.left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1});
    ax_->plot({0, 1, 2}, {1, 2, 3});
    for (const QSize size : {QSize(1000, 800), QSize(640, 300), QSize(1800, 1200)}) {
        SCOPED_TRACE(size.width());
        canvas_.resize(size);
        canvas_.replot();
        const QRectF area = canvas_.plot_area_fraction(*ax_);
        // The layout works in whole pixels, so a fraction can be off by up to one of them: 1/640,
        // about 0.0016, at the narrow size.
        EXPECT_NEAR(area.left(), 0.08, 1.0 / size.width());
        EXPECT_NEAR(area.right(), 0.8, 1.0 / size.width());
        EXPECT_NEAR(area.top(), 0.1, 1.0 / size.height());     // the bottom edge, 0 at the bottom
        EXPECT_NEAR(area.bottom(), 0.9, 1.0 / size.height());  // the top edge
    }
}

TEST_F(Canvas, ColumnOfPanelsSharesDepthWithTheGapBetweenThem) {
    canvas_.subplots_adjust(
        {.left = 0.13, .right = 0.96, .top = 0.94, .bottom = 0.08, .hspace = 0.34});
    const std::vector<PlotAxes*> panels = canvas_.add_subplots_column(2);
    panels[0]->plot({0, 10}, {0, 1});
    panels[1]->plot({5, 50}, {0, 1});
    canvas_.replot();
    // Two panels of height h and one gap of 0.34 h fill the space from 0.08 to 0.94: 2.34 h =
    // 0.86, so h is about 0.3675. The upper panel then ends at 0.94 - 0.3675 = 0.5725, and the gap
    // below it is about 0.125 high.
    const double h = (0.94 - 0.08) / (2 + 0.34);
    EXPECT_NEAR(canvas_.plot_area_fraction(*panels[0]).bottom(), 0.94, 2e-3);
    EXPECT_NEAR(canvas_.plot_area_fraction(*panels[0]).top(), 0.94 - h, 2e-3);
    EXPECT_NEAR(canvas_.plot_area_fraction(*panels[1]).top(), 0.08, 2e-3);
    EXPECT_EQ(panels[0]->x_axis()->range(), panels[1]->x_axis()->range());
    // Automatic limits cover the data of both panels, 0 to 50, and add 5 % of that span at each
    // end: 2.5, hence -2.5 and 52.5.
    EXPECT_NEAR(panels[0]->get_xlim().first, -2.5, 1e-9);
    EXPECT_NEAR(panels[0]->get_xlim().second, 52.5, 1e-9);
    // The range is changed on the lower panel and read from the upper one, so the link has to hold
    // after the automatic limits too, as when a user zooms in one panel.
    panels[1]->x_axis()->setRange(0, 20);
    EXPECT_EQ(panels[0]->x_axis()->range(), QCPRange(0, 20));
}

TEST_F(Canvas, RightHandTwinsSitOutwardByPoints) {
    PlotAxes& twin = canvas_.twinx(*ax_);
    PlotAxes& outer = canvas_.twinx(*ax_);
    outer.set_spine_offset_points(65.0);
    EXPECT_TRUE(twin.is_twin());
    EXPECT_EQ(&twin.host(), ax_);
    EXPECT_EQ(twin.y_axis()->axisType(), QCPAxis::atRight);
    EXPECT_EQ(twin.y_axis()->offset(), 0);
    // A point is 1/72 inch, so the offset depends on the screen: at 96 dots per inch 65 points are
    // 86.67 pixels, rounded to 87. The expected value uses the canvas's own resolution so that the
    // test holds on other screens.
    EXPECT_EQ(outer.y_axis()->offset(), qRound(65.0 * canvas_.logicalDpiY() / 72.0));
    // The twin uses the very same x axis object as its host, not a copy kept in step, so a change
    // of depth range needs no forwarding.
    EXPECT_EQ(twin.x_axis(), ax_->x_axis());
    outer.set_spine_visible(false);
    EXPECT_EQ(outer.y_axis()->basePen().style(), Qt::NoPen);
    outer.set_tick_params({false, false, false});
    EXPECT_FALSE(outer.y_axis()->ticks());
    EXPECT_FALSE(outer.y_axis()->tickLabels());
    EXPECT_FALSE(outer.y_axis()->subTicks());
}

TEST_F(Canvas, SymlogAndLogKeepTheValuesGivenAndDrawGapsWhereTheyCannot) {
    const std::vector<double> x = {0, 1, 2, 3, 4};
    PlotLine& field = ax_->plot(x, {-2e5, -50.0, 0.0, 1e3, kNaN});
    // The scale is set after the line was plotted, so data already handed to the graph has to be
    // mapped again.
    ax_->set_yscale({ScaleKind::SYMLOG, 100.0});
    // The line keeps the values given; the axis gets them mapped.
    ASSERT_EQ(field.ydata().size(), 5u);
    EXPECT_EQ(field.ydata()[0], -2e5);
    EXPECT_EQ(field.ydata()[3], 1e3);
    EXPECT_TRUE(std::isnan(field.ydata()[4]));
    auto data = field.graph()->data();
    EXPECT_NEAR(data->at(0)->value, symlog_forward(-2e5, 100.0), 1e-9);
    // Within the threshold of 100 the mapping is linear with the factor 1 / (1 - 1/10), so -50
    // becomes -50 / 0.9, about -55.56.
    EXPECT_NEAR(data->at(1)->value, -50.0 / 0.9, 1e-9);
    EXPECT_TRUE(std::isnan(data->at(4)->value));
    ax_->set_ylim(-1e6, 1e6);
    // Limits go in and come out in data units, while the underlying axis range holds mapped units.
    // Code that reads y_axis()->range() directly must undo the mapping itself.
    EXPECT_EQ(ax_->get_ylim(), (std::pair{-1e6, 1e6}));
    EXPECT_NEAR(ax_->y_axis()->range().upper, symlog_forward(1e6, 100.0), 1e-9);

    PlotCanvas other;
    PlotAxes& ax = other.add_subplot();
    PlotLine& density = ax.plot(x, {1e16, 0.0, -1.0, kInf, 1e10});
    ax.set_yscale({ScaleKind::LOG});
    data = density.graph()->data();
    EXPECT_EQ(data->at(0)->value, 1e16);
    // Zero, a negative number and infinity have no place on a log axis. They become NaN, which the
    // plotting library draws as a gap instead of joining the neighbours across it.
    for (int i : {1, 2, 3}) EXPECT_TRUE(std::isnan(data->at(i)->value)) << i;
    EXPECT_EQ(density.ydata()[1], 0.0);
    // Automatic limits see only what the log axis shows.
    const auto [lo, hi] = ax.get_ylim();
    // With 1e10 and 1e16 as the only values shown, the lower limit must lie below 1e10 by less
    // than a decade. Had the zero or the -1 counted, no such limit could come out.
    EXPECT_LT(lo, 1e10);
    EXPECT_GT(hi, 1e16);
    EXPECT_GT(lo, 1e9);
}

TEST_F(Canvas, TicksFollowLocatorsAndLabelFunctions) {
    ax_->plot({0, 1}, {1e3, 1e9});
    ax_->set_yscale({ScaleKind::LOG});
    ax_->set_ylim(1e3, 1e9);
    canvas_.replot();
    std::vector<double> values;
    for (const auto& [v, label] : ax_->y_ticks()) values.push_back(v);
    ASSERT_FALSE(values.empty());
    // On a range of six decades the ticks stand at whole powers of ten, so the logarithm of each
    // is an integer up to rounding.
    for (double v : values) EXPECT_NEAR(std::log10(v), std::round(std::log10(v)), 1e-12) << v;
    // In the plotting library's format code, e asks for scientific notation and b for typeset
    // powers of ten.
    EXPECT_EQ(ax_->y_axis()->numberFormat(), "eb");

    // Less than a decade: numbered linear steps, never an axis without numbers.
    ax_->set_ylim(661, 720);
    canvas_.replot();
    // The tick list is read after the replot because that is where ticks are computed for the new
    // limits.
    const auto narrow = ax_->y_ticks();
    ASSERT_GE(narrow.size(), 2u);
    for (const auto& [v, label] : narrow) {
        EXPECT_GE(v, 661.0);
        EXPECT_LE(v, 720.0);
        EXPECT_EQ(label, QString::number(v, 'g', 6));
    }

    // An empty scale means linear, so this also undoes the log scale and its choice of ticks.
    ax_->set_yscale({});
    ax_->set_ylim(0, 100);
    // The function receives the tick's value and its position in the list, counted from 0. Putting
    // both in the text shows that the numbering starts at the first visible tick.
    ax_->set_tick_label_function(
        [](double v, int pos) { return QString("%1@%2").arg(v).arg(pos); });
    canvas_.replot();
    const auto ticks = ax_->y_ticks();
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].second, QString("%1@0").arg(ticks[0].first));
    EXPECT_EQ(ticks[1].second, QString("%1@1").arg(ticks[1].first));
    // A fixed locator with an empty list means no ticks at all. It must not fall back to automatic
    // ones.
    ax_->set_major_locator(TickLocator::fixed({}));
    canvas_.replot();
    EXPECT_TRUE(ax_->y_ticks().empty());
}

// Tick labels of a sweep that changes a figure in its sixth digit, on a linear and on a log
// axis shorter than a decade, in steps of 2.5 units of a digit, and of a depth axis of long
// numbers: no label repeats, each reads as its own value, and the labels of a horizontal axis
// fit side by side, the last one included.
TEST_F(Canvas, TickLabelsNeverRepeatAndFitTheirAxis) {
    // Each range is so narrow, or its steps so uneven, that a fixed number of digits can fail.
    // With six significant digits, 18.30658 and 18.30662 would both read 18.3066.
    const struct {
        const char* name;
        Scale scale;
        std::pair<double, double> limits;
    } cases[] = {
        {"linear, sixth digit", {}, {18.30655, 18.30667}},
        {"linear, tenth digit", {}, {2.0000000001, 2.0000000009}},
        {"log, within a decade", {ScaleKind::LOG}, {18.30655, 18.30667}},
        {"log, a few per cent", {ScaleKind::LOG}, {120.0, 135.0}},
        {"log, steps of 2.5", {ScaleKind::LOG}, {1830.65, 1830.6725}},
        {"linear, steps of 2.5", {}, {1830.65, 1830.6725}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The one axes is reused, so the former case's line has to go first. Limits are set after
        // the scale, and the replot comes last so that the ticks belong to both.
        ax_->clear();
        ax_->plot({0, 1}, {c.limits.first, c.limits.second});
        ax_->set_yscale(c.scale);
        ax_->set_ylim(c.limits.first, c.limits.second);
        canvas_.replot();
        const auto ticks = ax_->y_ticks();
        ASSERT_GE(ticks.size(), 2u);
        QStringList labels;
        for (const auto& [v, label] : ticks) {
            labels << label;
            const double read = label.toDouble();
            // The label, read back as a number, may miss its tick by a thousandth of the visible
            // span. For 18.30655 to 18.30667 that is 1.2e-7, so a label cut to too few digits
            // fails even when it is unique.
            EXPECT_NEAR(read, v, 1e-3 * (c.limits.second - c.limits.first)) << label.toStdString();
        }
        // A set drops duplicates, so equal sizes mean that no two labels are the same text.
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
            << labels.join(" ").toStdString();
    }

    // Doping values that differ in their fifth digit, on the depth axis of a narrow figure.
    canvas_.resize(700, 440);
    canvas_.tight_layout();
    ax_->clear();
    ax_->plot({2e16, 2.0004e16}, {0, 1});
    canvas_.replot();
    QCPAxis* x = ax_->x_axis();
    const QVector<QString> labels = x->tickVectorLabels();
    ASSERT_GE(labels.size(), 3);
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    const QFontMetrics font(x->tickLabelFont());
    // The widths are added without any space between labels. The sum staying below the axis width
    // is therefore the least that labels side by side require.
    int width = 0;
    for (const QString& label : labels) width += font.horizontalAdvance(label);
    EXPECT_LT(width, ax_->axis_rect()->width());
    // The last label, centred on its tick at the right end, stays inside the figure, where
    // the plotting library draws it.
    const double last_px = x->coordToPixel(x->tickVector().back());
    EXPECT_LE(last_px + 0.5 * font.horizontalAdvance(labels.back()), canvas_.width())
        << labels.back().toStdString();
}

TEST_F(Canvas, HorizontalLinesSpanTheViewAndStayOutOfTheDepthLimits) {
    ax_->plot({10, 20}, {0, 1});
    PlotLine& level = ax_->axhline(2.0, {.label = "level"});
    EXPECT_TRUE(level.spans_axes_width());
    // The x data of such a line are fractions of the axes width, 0 for the left edge and 1 for the
    // right, not depths.
    EXPECT_EQ(level.xdata(), (std::vector<double>{0.0, 1.0}));
    canvas_.replot();
    // The margin is 5 % of the curve's span of 10, giving 9.5. Had the line's 0 and 1 been taken
    // for depths, the span would start at 0 and the limit would be -1.
    EXPECT_NEAR(ax_->get_xlim().first, 9.5, 1e-9);
    // Vertically the line does count: values from 0 to 2 with a margin of 0.1 end at 2.1.
    EXPECT_NEAR(ax_->get_ylim().second, 2.1, 1e-9);
    ax_->set_xlim(-100, 100);
    // The graph's keys are rewritten from the current view during the replot, so they follow
    // set_xlim only after it.
    canvas_.replot();
    auto data = level.graph()->data();
    EXPECT_EQ(data->at(0)->key, -100.0);
    EXPECT_EQ(data->at(1)->key, 100.0);
    EXPECT_EQ(data->at(1)->value, 2.0);
}

TEST_F(Canvas, FillBetweenALevelAndACurve) {
    PlotFill& fill = ax_->fill_between({0, 1, 2}, 0.5, {0.5, 0.9, 0.5},
                                       {.color = QColor("#1f77b4"), .alpha = 0.1});
    // The fill is made of two graphs: the curve carries the brush, and its channel partner holds
    // the level at each x. Neither outline is part of the picture, hence the missing pen below.
    QCPGraph* curve = fill.curve_graph();
    ASSERT_NE(curve->channelFillGraph(), nullptr);
    EXPECT_EQ(curve->channelFillGraph()->data()->at(1)->value, 0.5);
    EXPECT_EQ(curve->data()->at(1)->value, 0.9);
    EXPECT_NEAR(curve->brush().color().alphaF(), 0.1, 1e-2);
    EXPECT_EQ(curve->pen().style(), Qt::NoPen);
    // The limits include both edges of the fill: 0.5 to 0.9 is a span of 0.4, and 5 % of it added
    // to 0.9 gives 0.92.
    EXPECT_NEAR(ax_->get_ylim().second, 0.92, 1e-9);
}

TEST_F(Canvas, IdleRedrawsAreCoalescedAndFullRedrawsImmediate) {
    ax_->plot({0, 1}, {0, 1});
    // Plotting may have queued a redraw. Running the event loop first keeps it out of the count.
    QCoreApplication::processEvents();
    testing::ReplotCounter drawn(canvas_);
    canvas_.draw();
    EXPECT_EQ(drawn.count, 1);
    for (int i = 0; i < 5; ++i) canvas_.draw_idle();
    // Idle requests draw nothing by themselves; they wait for the event loop, which answers all
    // five with one redraw.
    EXPECT_EQ(drawn.count, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn.count, 2);
    // A redraw made at once answers the requests before it: the picture is drawn once.
    canvas_.draw_idle();
    canvas_.draw();
    QCoreApplication::processEvents();
    // One more than before: the direct draw counts, and the idle request made ahead of it has been
    // dropped.
    EXPECT_EQ(drawn.count, 3);
}

// A draggable legend keeps the place its location gives it until the user drags it.
TEST_F(Canvas, ADraggableLegendStaysWhereItsLocationPutsItUntilDragged) {
    canvas_.subplots_adjust({});
    PlotLine& line = ax_->plot({0, 1}, {0, 1}, {.label = "curve"});
    auto legend = add_legend(*ax_, {&line}, {"curve"}, {.loc = LegendLoc::LOWER_RIGHT});
    DraggableLegend drag(canvas_, legend);
    canvas_.replot();
    EXPECT_EQ(legend->loc(), LegendLoc::LOWER_RIGHT);
    EXPECT_FALSE(legend->anchor());
    const DisplayBox b = legend->bbox();
    // The box is in display pixels with y upward, while mouse events use widget pixels with y
    // downward. The centre of the legend is converted before it is grabbed.
    const QPointF grab = canvas_.display_to_widget({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    testing::drag_mouse(canvas_, grab, grab + QPointF(-200, -100));
    canvas_.replot();
    // A drag turns the named place into an anchor for the upper-left corner, so the legend no
    // longer depends on the corner it started in.
    EXPECT_EQ(legend->loc(), LegendLoc::UPPER_LEFT);
    ASSERT_TRUE(legend->anchor());
    EXPECT_NEAR(legend->bbox().x0, b.x0 - 200, 1.5);
    // Moving by -100 in the widget is upward, which adds 100 in display coordinates. The tolerance
    // of 1.5 allows for rounding to pixels.
    EXPECT_NEAR(legend->bbox().y1, b.y1 + 100, 1.5);
}

TEST_F(Canvas, PngAtTheGivenResolutionAndAnErrorNamingThePath) {
    canvas_.resize(700, 440);
    ax_->plot({0, 1}, {0, 1});
    const auto path = std::filesystem::path(::testing::TempDir()) / "plot_canvas_test.png";
    // Twice the logical resolution means twice the pixels in each direction: 700 x 440 becomes
    // 1400 x 880, with the same layout in inches.
    canvas_.save_png(QString::fromStdString(path.string()), 2.0 * canvas_.logicalDpiX());
    const QImage image(QString::fromStdString(path.string()));
    EXPECT_EQ(image.width(), 1400);
    EXPECT_EQ(image.height(), 880);
    // PNG stores whole dots per metre, so the resolution comes back slightly rounded; 0.0254
    // metres make an inch.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 2.0 * canvas_.logicalDpiX(), 0.5);
    std::filesystem::remove(path);
    try {
        canvas_.save_png("/nonexistent-folder/plot.png", 100);
        // Reached only when save_png returns normally. The try block is used so that the message
        // can be examined as well as the type.
        ADD_FAILURE() << "no error";
    } catch (const OSError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/plot.png"), std::string::npos);
    }
}

TEST_F(Canvas, ClearingATwinTakesItsLinesOutOfTheHostLegend) {
    PlotAxes& twin = canvas_.twinx(*ax_);
    PlotLine& a = ax_->plot({0, 1}, {0, 1}, {.label = "a"});
    PlotLine& b = twin.plot({0, 1}, {5, 6}, {.label = "b"});
    auto legend = add_legend(*ax_, {&a, &b}, {"first", "second"});
    EXPECT_EQ(legend->texts(), (QStringList{"first", "second"}));
    // The host's legend shows a line that belongs to the twin. When the twin drops its lines, the
    // legend must let go of the pointer before the next replot paints it.
    twin.clear();
    canvas_.replot();
    EXPECT_EQ(legend->texts(), QStringList{"first"});
    EXPECT_EQ(legend->lines(), std::vector<PlotLine*>{&a});
    ax_->clear();
    // The test's shared pointer keeps the legend object alive after its axes let it go, so it can
    // still be asked whether it is attached.
    EXPECT_FALSE(legend->attached());
    EXPECT_EQ(ax_->legend(), nullptr);
    canvas_.replot();
}

TEST(ViewHistoryRules, BackForwardHomeAndPushDropTheViewsAhead) {
    ViewHistory<int> h;
    EXPECT_EQ(h.home(), nullptr);
    EXPECT_EQ(h.back(), nullptr);
    // Trace: after 1, 2, 3 the position is at 3. Going back gives 2, then 1, then 1 again because
    // the oldest view is the end. Forward gives 2, and pushing 7 there leaves 1, 2, 7.
    for (int v : {1, 2, 3}) h.push(v);
    EXPECT_EQ(*h.back(), 2);
    EXPECT_EQ(*h.back(), 1);
    EXPECT_EQ(*h.back(), 1);
    EXPECT_EQ(*h.forward(), 2);
    h.push(7);  // drops 3
    EXPECT_FALSE(h.can_go_forward());
    EXPECT_EQ(*h.home(), 1);
    EXPECT_EQ(*h.back(), 7);  // home was pushed as a view of its own
    // The list is now 1, 2, 7, 1: going home appended the first view instead of moving the
    // position to it.
    EXPECT_EQ(h.size(), 4u);
    h.clear();
    EXPECT_TRUE(h.empty());
}

TEST_F(Canvas, ToolbarPansZoomsAndWalksItsHistory) {
    NavToolbar toolbar(canvas_);
    ax_->plot({0, 100}, {0, 10});
    canvas_.replot();
    // The rectangle is taken after the replot, when the layout has settled; drag positions and
    // expected shifts are computed from it.
    const QRectF area = ax_->axis_rect()->rect();
    const QCPRange x0 = ax_->x_axis()->range();

    // Without a mode the mouse does nothing.
    testing::drag_mouse(canvas_, area.center(), area.center() + QPointF(50, 0));
    EXPECT_EQ(ax_->x_axis()->range(), x0);
    EXPECT_TRUE(toolbar.history().empty());

    toolbar.pan();
    testing::drag_mouse(canvas_, area.center(), area.center() - QPointF(100, -30));
    const QCPRange x1 = ax_->x_axis()->range();
    // Dragging 100 pixels to the left pulls the curve along, so the range moves right by the data
    // width of 100 pixels. Two per cent of the range is allowed for pixel steps.
    EXPECT_NEAR(x1.lower - x0.lower, 100.0 * x0.size() / area.width(), 0.02 * x0.size());
    EXPECT_EQ(toolbar.history().size(), 2u);  // where the pan started, and where it ended
    EXPECT_FALSE(ax_->autoscale_y());

    toolbar.zoom();
    EXPECT_EQ(toolbar.mode(), NavToolbar::Mode::ZOOM);
    EXPECT_FALSE(toolbar.pan_action()->isChecked());
    // The rectangle runs from a quarter to three quarters of the area in both directions, so the
    // new range should be half the old one.
    const QPointF a = area.topLeft() + QPointF(area.width() * 0.25, area.height() * 0.25);
    const QPointF b = area.topLeft() + QPointF(area.width() * 0.75, area.height() * 0.75);
    testing::drag_mouse(canvas_, a, b);
    EXPECT_NEAR(ax_->x_axis()->range().size(), 0.5 * x1.size(), 0.02 * x1.size());
    // A drag of a few pixels is a click.
    const QCPRange zoomed = ax_->x_axis()->range();
    testing::drag_mouse(canvas_, a, a + QPointF(3, 3));
    EXPECT_EQ(ax_->x_axis()->range(), zoomed);

    // The history holds the start, the panned view and the zoomed view. Had the short drag stored
    // a view, this step would land on the zoomed range again.
    toolbar.back();
    EXPECT_EQ(ax_->x_axis()->range(), x1);
    toolbar.forward();
    EXPECT_EQ(ax_->x_axis()->range(), zoomed);
    // Home appends the first view as a new entry, which is why the next step back returns to the
    // zoomed view and not to the panned one.
    toolbar.home();
    EXPECT_EQ(ax_->x_axis()->range(), x0);
    toolbar.back();
    EXPECT_EQ(ax_->x_axis()->range(), zoomed);
    toolbar.reset_history();
    EXPECT_TRUE(toolbar.history().empty());
    EXPECT_FALSE(toolbar.back_action()->isEnabled());
}

TEST_F(Canvas, ToolbarSaveWritesAPngOrShowsTheError) {
    // Stands in for the real dialogs, which would block the test, and records each one that is
    // asked for.
    RecordingProvider dialogs;
    NavToolbar toolbar(canvas_);
    ax_->plot({0, 1}, {0, 1});
    const auto dir = std::filesystem::path(::testing::TempDir());
    // The names are handed out in order, one for each save; when they run out, the dialog acts as
    // cancelled. The first has no extension, and .png is expected to be added to it.
    dialogs.save_names = {QString::fromStdString((dir / "saved_figure").string()),
                          "/nonexistent-folder/x.png"};
    toolbar.save_figure();
    EXPECT_TRUE(std::filesystem::exists(dir / "saved_figure.png"));
    std::filesystem::remove(dir / "saved_figure.png");
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.file_dialogs[0].dir, "image.png");
    toolbar.save_figure();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes[0].title, "Error saving file");
    toolbar.save_figure();  // cancelled: nothing happens
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// A legend whose upper-left corner is at display (100, 700) on a 1000 x 800 canvas.
class Drag : public Canvas {
  protected:
    Drag() {
        canvas_.subplots_adjust({});
        line_ = &ax_->plot({0, 1}, {0, 1}, {.label = "curve"});
        legend_ = add_legend(*ax_, {line_}, {"curve"}, {.fontsize_pt = 8.0});
        drag_ = std::make_unique<DraggableLegend>(canvas_, legend_);
        // The fractions give the corner named above: 0.1 x 1000 = 100 and 0.875 x 800 = 700,
        // measured from the bottom. The location UPPER_LEFT says which corner of the box sits at
        // the anchor.
        legend_->set_anchor({0.1, 0.875});
        legend_->set_loc(LegendLoc::UPPER_LEFT);
        canvas_.replot();
        // Empties the queue so that a redraw counter started in a test begins with nothing
        // pending.
        QCoreApplication::processEvents();
    }
    // Lets the tests think in display pixels: a y of 690 from the bottom is about 110 from the top
    // of the widget.
    QPointF widget(double x, double y) { return canvas_.display_to_widget({x, y}); }

    PlotLine* line_;
    std::shared_ptr<PlotLegend> legend_;
    // Held by pointer so that a test can end it while the canvas lives on.
    std::unique_ptr<DraggableLegend> drag_;
};

TEST_F(Drag, PointerKeepsItsOffsetFromTheUpperLeftCorner) {
    EXPECT_EQ(legend_->loc(), LegendLoc::UPPER_LEFT);
    DisplayBox box = legend_->bbox();
    ASSERT_NEAR(box.x0, 100.0, 1.0);
    ASSERT_NEAR(box.y1, 700.0, 1.0);
    testing::send_mouse(canvas_, QEvent::MouseButtonPress, widget(130, 690), Qt::LeftButton,
                        Qt::LeftButton);
    ASSERT_TRUE(drag_->press());
    // Pressing at (130, 690) with the corner near (100, 700) records about (30, -10). The exact
    // corner comes from the measured box, which may be a pixel off.
    EXPECT_NEAR(drag_->press()->first, 130.0 - box.x0, 1e-9);
    EXPECT_NEAR(drag_->press()->second, 690.0 - box.y1, 1e-9);
    testing::ReplotCounter drawn(canvas_);
    testing::send_mouse(canvas_, QEvent::MouseMove, widget(430, 390), Qt::NoButton, Qt::LeftButton);
    testing::send_mouse(canvas_, QEvent::MouseMove, widget(430, 390), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(legend_->anchor());
    // The recorded offset is taken off the pointer: (430 - 30) / 1000 = 0.4 and (390 + 10) / 800 =
    // 0.5. Without it the corner would jump to the pointer.
    EXPECT_NEAR(legend_->anchor()->x(), (430.0 - drag_->press()->first) / 1000.0, 1e-9);
    EXPECT_NEAR(legend_->anchor()->y(), (390.0 - drag_->press()->second) / 800.0, 1e-9);
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn.count, 1);  // two motions, one redraw
    // The box is measured again only after the queued redraw has laid the legend out at its new
    // anchor.
    box = legend_->bbox();
    EXPECT_NEAR(box.x0, 400.0, 1.5);
    EXPECT_NEAR(box.y1, 400.0, 1.5);
    // The release lies outside the canvas. It still ends the drag, and its position does not move
    // the legend.
    testing::send_mouse(canvas_, QEvent::MouseButtonRelease, widget(2000, -50), Qt::LeftButton,
                        Qt::NoButton);
    EXPECT_FALSE(drag_->press());
    testing::send_mouse(canvas_, QEvent::MouseMove, widget(600, 300), Qt::NoButton, Qt::NoButton);
    EXPECT_NEAR(legend_->bbox().x0, 400.0, 1.5);
}

TEST_F(Drag, PressesOutsideOrWithoutAPositionMoveNothing) {
    const struct {
        const char* name;
        QPointF press;  // display
        Qt::MouseButton button;
        bool drags;
    } cases[] = {
        {"outside the legend", {600, 200}, Qt::LeftButton, false},
        {"right button inside", {105, 695}, Qt::RightButton, true},
        {"middle button inside", {105, 695}, Qt::MiddleButton, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::send_mouse(canvas_, QEvent::MouseButtonPress, widget(c.press.x(), c.press.y()),
                            c.button, c.button);
        // The place decides whether a drag starts, not the button: right and middle buttons grab
        // the legend as the left one does.
        EXPECT_EQ(drag_->press().has_value(), c.drags);
        testing::send_mouse(canvas_, QEvent::MouseButtonRelease, widget(c.press.x(), c.press.y()),
                            c.button, Qt::NoButton);
        EXPECT_FALSE(drag_->press());
        EXPECT_NEAR(legend_->anchor()->x(), 0.1, 1e-12);  // a release without motion moves nothing
    }
    EXPECT_FALSE(drag_->on_press({}));
    EXPECT_FALSE(drag_->press());
    drag_->on_press({105.0, 695.0, Qt::LeftButton, Qt::LeftButton});
    ASSERT_TRUE(drag_->press());
    // A copy of the record, so that the comparison after the motion is against the old values.
    const auto record = *drag_->press();
    drag_->on_motion({});  // no position: changes nothing
    EXPECT_EQ(*drag_->press(), record);
    EXPECT_NEAR(legend_->anchor()->x(), 0.1, 1e-12);
}

TEST_F(Drag, EndsItsConnectionsAndIgnoresALegendThatWentAway) {
    ax_->clear();  // the legend goes with its axes
    // This is where the legend used to be, so only its detachment can keep the press from starting
    // a drag.
    drag_->on_press({105.0, 695.0, Qt::LeftButton, Qt::LeftButton});
    EXPECT_FALSE(drag_->press());
    drag_.reset();
    // Events after the object ended reach nobody.
    testing::send_mouse(canvas_, QEvent::MouseButtonPress, widget(105, 695), Qt::LeftButton,
                        Qt::LeftButton);
    testing::send_mouse(canvas_, QEvent::MouseButtonRelease, widget(105, 695), Qt::LeftButton,
                        Qt::NoButton);
}

}  // namespace
}  // namespace laminode
