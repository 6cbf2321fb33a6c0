// The region's node range, thinning, region mesh and sampling.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"
#include "orchestration/schrodinger_mesh_channels.h"

namespace laminode {
namespace {

// Nodes at 0, 1, 2, ... nm.
DoubleArray unit_mesh(std::size_t n) { return linspace(0.0, static_cast<double>(n - 1), n); }

// The range runs from the first node at or after start to the last one at or before stop, both
// included, and is then widened to three nodes. For 10.2 .. 10.8 these are 11 and 10, an empty
// range, which grows to 11 .. 13. For 99.5 .. 200 only node 100 is left, so the range grows
// backwards to 98 .. 100.
TEST(SchrodingerMesh, NodeRangeCoversTheRegionWithAtLeastThreeNodes) {
    struct Case {
        const char* name;
        std::size_t nodes;
        double start, stop;
        std::int64_t i0, i1;
    };
    const Case cases[] = {
        {"between nodes grows to three", 101, 10.2, 10.8, 11, 13},
        {"nodes on both ends are included", 101, 10.0, 12.0, 10, 12},
        {"negative start starts at the surface", 101, -5.0, 20.0, 0, 20},
        {"start near the end gives the last three", 101, 99.5, 200.0, 98, 100},
        {"stop beyond the mesh ends at the last node", 101, 50.0, 500.0, 50, 100},
        {"region beyond the mesh", 101, 300.0, 400.0, 98, 100},
        {"whole mesh", 5, 0.0, 4.0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [i0, i1] = _pick_region_indices(unit_mesh(c.nodes), c.start, c.stop);
        EXPECT_EQ(i0, c.i0);
        EXPECT_EQ(i1, c.i1);
    }
}

// Equal ends are refused like reversed ones; otherwise the three-node minimum would turn an empty
// request into a region.
TEST(SchrodingerMesh, StopMustLieBeyondStart) {
    for (double stop : {10.0, 5.0}) {
        SCOPED_TRACE(stop);
        try {
            _build_region_mesh(unit_mesh(101), {.start_nm = 10.0, .stop_nm = stop});
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Schrodinger stop must be > start.");
        }
    }
}

// The stride is the smallest that keeps the count within the cap, and i1 is added if the stride
// misses it. 3001 nodes under a cap of 3000 need stride 2, which leaves 1501. From 5 to 4004 the
// stride lands on 5, 7 and so on to 4003, 2000 nodes, and 4004 follows as the 2001st after a step
// of one.
TEST(SchrodingerMesh, Thinning) {
    struct Case {
        const char* name;
        std::int64_t i0, i1, max_points;
        std::size_t count;
        std::int64_t second, before_last;
    };
    const Case cases[] = {
        {"at the cap, untouched", 0, 2999, 3000, 3000, 1, 2998},
        {"one over the cap, stride 2", 0, 3000, 3000, 1501, 2, 2998},
        {"4000 nodes: stride 2 and a short last step", 5, 4004, 3000, 2001, 7, 5 + 3998},
        {"4001 nodes: even steps to the end", 0, 4000, 3000, 2001, 2, 3998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::int64_t> idx = _decimate_region(c.i0, c.i1, c.max_points);
        ASSERT_EQ(idx.size(), c.count);
        EXPECT_EQ(idx.front(), c.i0);
        EXPECT_EQ(idx[1], c.second);
        EXPECT_EQ(idx[idx.size() - 2], c.before_last);
        EXPECT_EQ(idx.back(), c.i1);
    }
    try {
        _decimate_region(0, 10, 0);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "max_region_points must be at least 1, got 0.");
    }
}

// With a positive spacing the count is width / spacing, rounded, plus one, raised to three or cut
// to the cap. 10 / 50 rounds to 0 and is raised to 3; 300 / 0.1 gives 3001 and is cut to 3000. 10
// / 4 = 2.5 must round up to 3 steps and 4 points, where rounding half to even would give 3
// points.
TEST(SchrodingerMesh, NodeMeshOrRequestedSpacing) {
    const DoubleArray x = unit_mesh(401);
    struct Case {
        const char* name;
        double start, stop;
        std::optional<double> dy;
        std::int64_t cap;
        std::size_t count;
        bool node_mesh;
    };
    const Case cases[] = {
        {"no spacing: the nodes", 10.0, 20.0, std::nullopt, 500, 11, true},
        {"zero spacing: the nodes", 10.0, 20.0, 0.0, 500, 11, true},
        {"negative spacing: the nodes", 10.0, 20.0, -1.0, 500, 11, true},
        {"10 nm at 0.1 nm", 10.0, 20.0, 0.1, 500, 101, false},
        {"spacing wider than the region: three points", 10.0, 20.0, 50.0, 500, 3, false},
        {"300 nm at 0.1 nm capped", 0.0, 300.0, 0.1, 3000, 3000, false},
        {"half steps round up", 10.0, 20.0, 4.0, 500, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionMesh m = _build_region_mesh(
            x, {.start_nm = c.start, .stop_nm = c.stop, .dy_nm = c.dy, .max_region_points = c.cap});
        ASSERT_EQ(m.x_nm_region.size(), c.count);
        // idx_full is present only when the region points are mesh nodes, so code that reads it
        // has to check first.
        EXPECT_EQ(m.idx_full.has_value(), c.node_mesh);
        EXPECT_EQ(m.x_nm_region.front(), c.start);
        EXPECT_EQ(m.x_nm_region.back(), c.stop);
        if (m.idx_full) {
            EXPECT_EQ(m.idx_full->front(), m.i0);
            EXPECT_EQ(m.idx_full->back(), m.i1);
        }
    }
}

// Whatever the number of nodes in the region, the thinned mesh stays uniform, so the channel
// solve never refuses it because of a shorter last step.
TEST(SchrodingerMesh, ThinnedMeshIsUniformForAnyRegionSize) {
    // 4000 and 9000 nodes are the awkward sizes: 3999 intervals do not divide by a stride of 2,
    // nor 8999 by 3. The other sizes divide evenly.
    for (std::size_t nodes : {4000u, 4001u, 3001u, 6007u, 9000u}) {
        SCOPED_TRACE(nodes);
        const DoubleArray x = linspace(0.0, 0.1 * static_cast<double>(nodes - 1), nodes);
        const RegionMesh m = _build_region_mesh(
            x, {.start_nm = 0.0, .stop_nm = x.back(), .max_region_points = 3000});
        ASSERT_GE(m.x_nm_region.size(), 3u);
        // The bound is one above the cap because the end node can come on top: 9000 nodes at
        // stride 3 give 3000 points, and the last node makes 3001.
        EXPECT_LE(m.x_nm_region.size(), 3001u);
        EXPECT_EQ(m.x_nm_region.front(), 0.0);
        EXPECT_EQ(m.x_nm_region.back(), x.back());
        const double step = m.x_nm_region[1] - m.x_nm_region[0];
        for (std::size_t i = 1; i < m.x_nm_region.size(); ++i) {
            ASSERT_NEAR(m.x_nm_region[i] - m.x_nm_region[i - 1], step, 1e-9) << i;
        }
        const DoubleArray flat(m.x_nm_region.size(), 0.0);
        const DoubleArray mass(m.x_nm_region.size(), 0.067);
        EXPECT_NO_THROW(_solve_channel({.key = "electron",
                                        .label = "Electron",
                                        .band_kind = "conduction",
                                        .x_nm_region = m.x_nm_region,
                                        .band_profile_eV_region = flat,
                                        .potential_eV_region = flat,
                                        .mass_m0_region = mass,
                                        .n_eigs = 1,
                                        .compute_density = false}));
    }
}

// A cap below three wins over the three-node minimum. 51 nodes with a cap of 1 give stride 51, so
// only node 0 and the added end remain; 3 nodes with a cap of 2 give nodes 0 and 2. The mesh
// builder lets this pass, and the channel solve refuses it.
TEST(SchrodingerMesh, TinyCapGivesTwoPointsThatTheChannelRefuses) {
    const DoubleArray x = unit_mesh(101);
    struct Case {
        double stop;
        std::int64_t cap;
    };
    for (const Case c : {Case{50.0, 1}, Case{2.0, 2}}) {
        SCOPED_TRACE(c.cap);
        const RegionMesh m =
            _build_region_mesh(x, {.start_nm = 0.0, .stop_nm = c.stop, .max_region_points = c.cap});
        ASSERT_EQ(m.x_nm_region, (DoubleArray{0.0, c.stop}));
        const DoubleArray v(2, 0.0), mass(2, 1.0);
        try {
            _solve_channel({.x_nm_region = m.x_nm_region,
                            .band_profile_eV_region = v,
                            .potential_eV_region = v,
                            .mass_m0_region = mass});
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Schrodinger region too small (need at least 3 points).");
        }
    }
}

// The request -1 .. 1 passes the check of stop against start, so the error has to come from the
// width between the end nodes, which is 0 - 0.
TEST(SchrodingerMesh, UniformMeshNeedsIncreasingEndDepths) {
    // Three nodes at one depth: the node range is fine, the width is not.
    const DoubleArray x = {0.0, 0.0, 0.0, 0.0};
    try {
        _build_region_mesh(x, {.start_nm = -1.0, .stop_nm = 1.0, .dy_nm = 0.1});
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Schrodinger region has non-positive width.");
    }
}

// 50 / 1e-320 exceeds the largest double and becomes infinite, so there is no step count that the
// cap could cut.
TEST(SchrodingerMesh, SpacingTooFineForAStepCount) {
    EXPECT_THROW(
        _build_region_mesh(unit_mesh(101), {.start_nm = 0.0, .stop_nm = 50.0, .dy_nm = 1e-320}),
        OverflowError);
    // A huge but finite count is capped.
    const RegionMesh m = _build_region_mesh(
        unit_mesh(101),
        {.start_nm = 0.0, .stop_nm = 50.0, .dy_nm = 1e-290, .max_region_points = 7});
    // 50 / 1e-290 is 5e291, far beyond a 64-bit integer, and the cap of 7 still holds.
    EXPECT_EQ(m.x_nm_region.size(), 7u);
}

// Squares tell copying from interpolation. On the node mesh the values at nodes 2 to 5 come back
// unchanged; at 2.5 nm the straight line between 4 and 9 gives 6.5, where the square itself would
// be 6.25.
TEST(SchrodingerMesh, Sampling) {
    const DoubleArray x = unit_mesh(11);
    DoubleArray v;
    for (double d : x) v.push_back(d * d);
    const RegionMesh nodes = _build_region_mesh(x, {.start_nm = 2.0, .stop_nm = 5.0});
    EXPECT_EQ(_sample_on_region(v, x, nodes), (DoubleArray{4.0, 9.0, 16.0, 25.0}));
    const RegionMesh fine = _build_region_mesh(x, {.start_nm = 2.0, .stop_nm = 4.0, .dy_nm = 0.5});
    EXPECT_EQ(_sample_on_region(v, x, fine), (DoubleArray{4.0, 6.5, 9.0, 12.5, 16.0}));
    // Node arrays of another mesh are refused, not read past their end.
    const DoubleArray short_values(4, 1.0);
    // The two roads fail differently: node indices up to 5 run out of a 4-value array, while
    // interpolation refuses values and depths of unequal length.
    EXPECT_THROW(_sample_on_region(short_values, x, nodes), IndexError);
    EXPECT_THROW(_sample_on_region(short_values, x, fine), ValueError);
    // A mesh of two nodes cannot yield the minimum of three.
    EXPECT_THROW(_pick_region_indices(DoubleArray{0.0, 1.0}, 0.0, 1.0), IndexError);
}

}  // namespace
}  // namespace laminode
