/*
 * Pins the arithmetic behind plot axes: the symlog mapping with its inverse, the choice of finite
 * data limits and the padding that turns them into view limits.
 */
#include "analyses/plot_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "common/arrays.h"

namespace laminode {
namespace {

TEST(PlotScale, SymlogIsLinearInsideTheThresholdAndDecadesOutside) {
    // Inside the threshold a value is divided by 0.9. Beyond it, each decade adds one threshold:
    // 1000 lies one decade past 100, giving 100/0.9 + 100, and -1e5 lies three past, giving the
    // extra 300.
    const double t = 100.0;
    const struct {
        double value, coord;
    } cases[] = {
        {0.0, 0.0},
        {50.0, 50.0 / 0.9},
        {-100.0, -100.0 / 0.9},
        {1000.0, 100.0 / 0.9 + 100.0},
        {-1e5, -(100.0 / 0.9 + 300.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(symlog_forward(c.value, t), c.coord, 1e-9 * std::fabs(c.coord) + 1e-12);
        EXPECT_NEAR(symlog_inverse(c.coord, t), c.value, 1e-9 * std::fabs(c.value) + 1e-12);
    }
    // Continuous at the threshold, from both sides.
    EXPECT_NEAR(symlog_forward(std::nextafter(t, 0.0), t),
                symlog_forward(std::nextafter(t, 1e9), t), 1e-9);
    EXPECT_TRUE(std::isnan(symlog_forward(kNaN, t)));
    EXPECT_TRUE(std::isnan(to_axis({ScaleKind::SYMLOG, t}, kInf)));
}

TEST(PlotScale, LimitsSkipWhatTheScaleCannotShow) {
    const std::vector<double> data = {0.0, -3.0, 2e17, kNaN, kInf, 5.0};
    // The default scale drops NaN and infinity but keeps zero and negatives; the log scale also
    // drops those, so its lower limit becomes 5. With nothing left there is no pair at all.
    EXPECT_EQ(finite_limits(data, {}), (std::pair{-3.0, 2e17}));
    EXPECT_EQ(finite_limits(data, {ScaleKind::LOG}), (std::pair{5.0, 2e17}));
    EXPECT_FALSE(finite_limits(std::vector<double>{kNaN, 0.0}, {ScaleKind::LOG}));

    const struct {
        const char* name;
        std::optional<std::pair<double, double>> data;
        Scale scale;
        std::pair<double, double> view;
    } cases[] = {
        {"linear padded by 5 %", std::pair{0.0, 100.0}, {}, {-5.0, 105.0}},
        {"flat at zero", std::pair{0.0, 0.0}, {}, {-0.055, 0.055}},
        {"flat elsewhere", std::pair{10.0, 10.0}, {}, {9.45, 10.55}},
        {"log padded in decades",
         std::pair{1.0, 1e10},
         {ScaleKind::LOG},
         {std::pow(10.0, -0.5), std::pow(10.0, 10.5)}},
        {"log flat",
         std::pair{100.0, 100.0},
         {ScaleKind::LOG},
         {std::pow(10.0, 0.9), std::pow(10.0, 3.1)}},
        {"no data", std::nullopt, {}, {0.0, 1.0}},
        {"no data on log", std::nullopt, {ScaleKind::LOG}, {1.0, 10.0}},
    };
    // Padding is 5 % of the span at both ends, measured in decades on a log scale. A flat range is
    // widened first: 10 becomes 9.5 to 10.5, then gains 0.05 a side; on log, 100 becomes 10 to
    // 1000, then gains 0.1 decade a side.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = view_limits(c.data, c.scale, 0.05);
        EXPECT_NEAR(v.first, c.view.first, 1e-9 * std::fabs(c.view.first) + 1e-12);
        EXPECT_NEAR(v.second, c.view.second, 1e-9 * std::fabs(c.view.second) + 1e-12);
    }
}

}  // namespace
}  // namespace laminode
