// The parameter sweep: one knob of a structure (a layer's thickness, doping or composition, or
// the temperature) is varied over a list of values, the structure is solved once per value and
// each solution's figures of merit are tabulated. This module holds the engine, the fixed-width
// table, the CSV file and the layer listing that the sweep window shows beside its command
// line; the command grammar and the value list are in analyses/sweep_command, the plot in
// ui/plots/sweep_plot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/solver_adapter.h"

namespace laminode {

class MaterialDB;

// Label, unit and y-axis scale ("log" or "linear") of one figure of merit.
struct FomSpec {
    std::string_view label;
    std::string_view unit;
    std::string_view scale;
};

// The figures of merit of extract_foms, in the order in which it inserts them.
inline constexpr std::array<std::pair<std::string_view, FomSpec>, 7> FOM_SPECS{{
    {"Rsheet_ohm_sq", {"Sheet resistance", "Ω/sq", "log"}},
    {"nsheet_cm2", {"Sheet electron density", "cm⁻²", "log"}},
    {"psheet_cm2", {"Sheet hole density", "cm⁻²", "log"}},
    {"nsheet_swept_cm2", {"Sheet electron density (swept layer)", "cm⁻²", "log"}},
    {"psheet_swept_cm2", {"Sheet hole density (swept layer)", "cm⁻²", "log"}},
    {"peak_field_Vpcm", {"Peak electric field", "V/cm", "log"}},
    {"ionised_fraction_swept", {"Ionised fraction (swept layer)", "", "linear"}},
}};

// The FOM_SPECS entry of a key, or nullptr when the table has none.
const FomSpec* find_fom_spec(std::string_view key);

// The sweep knobs, and the one of them set on the simulation options instead of a layer.
inline constexpr std::array<std::string_view, 4> PARAM_CHOICES{"thickness", "doping", "x",
                                                               "temperature"};
inline constexpr std::array<std::string_view, 1> GLOBAL_PARAMS{"temperature"};

bool is_global_param(std::string_view param);

// Curve colour of the sweep plot.
inline constexpr std::string_view BLUE = "#2f5fd0";

// The attribute a knob sets on `layer` and the knob's axis label; SweepError when the layer
// cannot take the knob (x on a binary, doping on an undoped or compensated layer).
std::pair<std::string, std::string> resolve_attr(const LayerInput& layer, std::string_view param);

// Axis label of a mole fraction: "Al fraction (x, %)" for "AlGaAs".
std::string composition_label(std::string_view material);

// The note that only the surface value of a graded field is swept, or none when `attr` has
// no end value on this layer.
std::optional<std::string> graded_warning(const LayerInput& layer, std::string_view attr);

// One knob of a structure resolved against it: the layer it refers to (the reference layer of
// the swept-layer figures for the temperature), its name as the sweep command spells it, the
// field it sets ("options.temperature_K" for the temperature) and its axis label.
struct SweepKnob {
    std::int64_t layer_index = 0;
    std::string param;
    std::string attr;
    std::string label;
};

// The knob `param` of layer `layer_index` of `sim`. SweepError for a layer outside the stack
// or a knob the layer cannot take, as resolve_attr gives it.
SweepKnob resolve_knob(const SimulationInput& sim, std::int64_t layer_index,
                       std::string_view param);
// SweepError for a value the knob cannot take: a temperature or thickness of zero or below,
// a mole fraction outside 0..100 %.
void check_knob_value(const SweepKnob& knob, double value);
// Sets the knob on `sim` to `value`, a mole fraction given in percent.
void set_knob(SimulationInput& sim, const SweepKnob& knob, double value);
// What a user should know about varying the knob on `sim` (only the surface side of a graded
// field moves; fully ionised dopants make a temperature sweep flat), or none.
std::optional<std::string> knob_warning(const SimulationInput& sim, const SweepKnob& knob);

// Called on the calling thread before each point is handed to a worker, in point order, with
// (0-based position, number of values, swept value); may throw SweepCancelled to stop the
// sweep once the points in flight are done.
using SweepProgress = std::function<void(std::size_t i, std::size_t total, double value)>;
// Called on the calling thread with the number of finished points, about every 0.1 s while the
// sweep runs and once at its end; may throw SweepCancelled as SweepProgress may.
using SweepTick = std::function<void(std::size_t finished, std::size_t total)>;
// One solve of a sweep point, called on the worker threads (several at once when the sweep
// has more than one).
using SweepSolveFn = std::function<ValueMap(SimulationInput&, const RunOptions&)>;

struct SweepOptions {
    double dx_nm = 1.0;  // mesh spacing of every solve
    std::string materials_path{MATERIALS_FILENAME};
    SweepProgress progress_cb;
    SweepSolveFn solve;                   // empty: run_vurazez
    std::optional<std::int64_t> threads;  // worker threads; absent: one per processor
    SweepTick tick_cb;
    // Asked on the calling thread before each point is handed out; true hands out no more, and
    // the sweep ends with the points handed out so far, once they are done.
    std::function<bool()> stop_requested;
};

// The database every point of a run solves with, read once; none when the file cannot be
// read, so that each point fails as a single solve of it does.
std::shared_ptr<const MaterialDB> sweep_materials(const std::string& materials_path);

// Runs job(i) for the points below `count` on `threads` workers (run_parallel), asking
// `stop_requested` before each point is handed out (true hands out no more) and then
// `before_job`; `tick` as SweepTick. Returns the number of points handed out, all of them done:
// `count` unless a stop was requested. Errors of a job or a callback pass as run_parallel
// passes them.
std::size_t run_sweep_points(std::size_t count, int threads,
                             const std::function<void(std::size_t)>& job,
                             const std::function<bool()>& stop_requested,
                             const std::function<void(std::size_t)>& before_job,
                             const SweepTick& tick);

// Solves one copy of `base_sim` per value with the knob set to it and returns the sweep result
// map: "layer_index", "layer_material", "param", "attr", "label", "warning" (text or none) and
// "rows" (one map per value in value order: "value", then the figures of merit; the first
// points only, when a stop was requested). The points are solved on `threads` workers; every
// point is solved afresh, so the rows are the same whatever the thread count. `base_sim` is
// not changed. SweepError for a bad request before any solve (a layer index outside the
// stack, a knob the layer cannot take, a value check_knob_value refuses, a thread count below
// 1 or above MAX_WORKER_THREADS); errors of a solve or of a callback pass unchanged, once the
// points in flight are done, and drop the rows computed so far: the error of the earliest
// point that failed, as a serial run would give.
ValueMap sweep_from_sim(const SimulationInput& base_sim, std::int64_t layer_index,
                        std::string_view param, const std::vector<double>& values,
                        const SweepOptions& options = {});

// Figure-of-merit keys of the result's rows in first-seen order ("value" excluded).
StringList fom_columns(const ValueMap& result);
// The figure of merit a plot shows when none is chosen.
std::string default_fom(const ValueMap& result);

// The result as a fixed-width text table, lines joined by "\n" without a final one.
std::string format_table(const ValueMap& result, std::string_view device = "");

// A CSV field, quoted only when it holds a delimiter, a quote or a line break.
std::string csv_field(std::string_view text);

// Writes the result as CSV (CRLF line ends, minimal quoting), replacing the file. OSError (or
// FileNotFoundError, PermissionError) naming the path when it cannot be written.
void write_csv(const ValueMap& result, const std::filesystem::path& path);

// One value in the general format of `significant_digits` digits, or "surface->substrate"
// when `end` is set; empty when `surf` is none.
std::string _val_or_range(std::optional<double> surf, std::optional<double> end,
                          int significant_digits = 3);

// Fixed-width listing of the layers (index, material, thickness, x in %, Na, Nd), so that a
// user can pick the layer index of a sweep and see which fields are graded.
std::string layer_table_text(const std::vector<LayerInput>& layers);

}  // namespace laminode
