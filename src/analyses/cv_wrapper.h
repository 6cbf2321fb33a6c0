// Capacitance-voltage sweep around a solve function treated as a black box: one fresh copy
// of the input per bias with the C-V boundary of the chosen contact model, each solve warm-
// started from the previous potential, the top-terminal charge of every point, and the
// capacitance C = |dQtop/dV| of the sorted points. Bias V = V_top - V_rear, rear at 0 V.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/cv_profile_budget.h"
#include "common/physical_constants.h"
#include "common/value_map.h"
#include "model/cv_contact.h"
#include "model/simulation_input.h"
#include "orchestration/solver_adapter.h"

namespace laminode {

class MaterialDB;

// Thresholds on the solver's "residual_max", in the solver's residual units (C/m^3).
inline constexpr double CV_RESIDUAL_WARN = 1e-6;
inline constexpr double CV_RESIDUAL_FAIL = 2e-6;
// Most biases one sweep may hold, as for the parameter sweep: the list is refused before
// anything is allocated or solved.
inline constexpr std::int64_t MAX_CV_POINTS = 10000;
// The bias step of a high-frequency MOS/MIS point's small-signal solve, V: small enough that
// the capacitance it gives is the slope at the point (the curve bends over tenths of a volt),
// large enough that the charge it moves stands far above the solver's tolerance.
inline constexpr double CV_SMALL_SIGNAL_STEP_V = 1e-3;

// One bias point of a sweep.
struct CVPoint {
    double V;           // top terminal against the rear, V
    double Qtop_Cpcm2;  // charge on the top terminal, C/cm^2; NaN on a failed point
    std::optional<double> Ns_total_cmpcm2;  // electrons over the whole mesh, cm^-2
    std::optional<double> Np_total_cmpcm2;  // holes over the whole mesh, cm^-2
    std::optional<double> Emax_Vpcm;        // largest field magnitude, V/cm
    bool converged = true;                  // counts as good for the capacitance
    // The point's own small-signal capacitance, F/cm^2 (high-frequency MOS/MIS sweeps).
    std::optional<double> C_Fpcm2;
    std::string flag;  // bracketed tags, empty when clean

    bool operator==(const CVPoint&) const = default;
};

// The outcome of a sweep; every array has one entry per attempted point, ascending in V.
struct CVResult {
    std::vector<double> V;                               // V
    std::vector<double> Qtop_Cpcm2;                      // C/cm^2
    std::vector<double> C_Fpcm2;                         // F/cm^2, NaN where undefined
    std::optional<std::vector<double>> Ns_total_cmpcm2;  // cm^-2
    std::optional<std::vector<double>> Np_total_cmpcm2;  // cm^-2
    std::optional<std::vector<double>> Emax_Vpcm;        // V/cm
    std::optional<std::vector<std::string>> flags;
    std::optional<ValueMap> out0;  // the first solver output of the sweep
    // Retained outputs keyed by the index into the bias list (solving order).
    std::optional<std::map<std::int64_t, ValueMap>> outs_kept;
    // Why fewer outputs were kept than the settings ask (the memory budget); empty otherwise.
    std::string profiles_note;
    bool aborted = false;
    std::string abort_reason;
    std::int64_t attempted_points = 0;
    std::int64_t total_points = 0;

    // Not aborted, and no flag mentions an accumulation (any letter case).
    bool valid() const;
};

// The solve of one point: the input (which it may rewrite, as the solve entry does) and the
// materials name and mesh spacing of the runner.
using CVSolveFn = std::function<ValueMap(SimulationInput&, const RunOptions&)>;

// Progress of a sweep: (done, total, bias in V, "Solving" or "Done"); false stops the sweep.
using CVProgressFn =
    std::function<bool(std::int64_t done, std::int64_t total, double V, std::string_view state)>;

// An independent copy of the input without the warm-start potential.
SimulationInput copy_sim(const SimulationInput& sim);

struct CVRunnerOptions {
    std::string materials_path{MATERIALS_FILENAME};
    double dx_nm = 1.0;  // mesh spacing of every solve, nm
    std::uint64_t profile_budget_bytes = CV_PROFILE_BUDGET_BYTES;  // for the kept outputs
};

// What the sweep loop hands to the result assembly besides the points.
struct CVSweepEnd {
    std::optional<ValueMap> out0;
    std::map<std::int64_t, ValueMap> outs_kept;
    std::string profiles_note;
    bool aborted = false;
    std::string abort_reason;
    std::int64_t total_points = 0;
};

class CVRunner {
  public:
    explicit CVRunner(CVSolveFn solve_fn, CVRunnerOptions options = {});

    // Sweeps the settings' bias list over copies of `sim` (left unchanged), each point warm-
    // started from this sweep's earlier points only. Errors of the bias list, of the first
    // point's boundary and of the assembly reach the caller; errors of one solve become a
    // failed point.
    CVResult run(const SimulationInput& sim, const CVSettings& settings,
                 const CVProgressFn& progress_callback = {}) const;

    // Biases in solving order, ending exactly at v_stop. ValueError for a zero step and for
    // more than MAX_CV_POINTS biases.
    std::vector<double> _build_voltage_list(const CVSettings& s) const;
    // The per-bias copy of `sim` with the C-V boundary of the settings' contact type.
    SimulationInput _with_cv_boundary(const SimulationInput& sim, double V,
                                      const CVSettings& settings) const;
    // Schottky barrier (eV, >= 0) that leaves the n-type top semiconductor at flat band.
    double _estimate_flatband_barrier_eV(const SimulationInput& sim) const;
    // Top-terminal charge, sheet densities, peak field and flag of one solver output.
    CVPoint _extract_point(const ValueMap& out, double V, const CVSettings& settings) const;
    // Sorts the points by bias and derives the capacitance by the settings' cap_method.
    CVResult _result_from_points(std::vector<CVPoint> points, const CVSettings& settings,
                                 CVSweepEnd end) const;
    // The high-frequency capacitance of a converged point from its DC solution `dc`: the
    // solve of sim_k a small step further, with the minority carriers held at their DC
    // density. A failed step solve fails the point and tags why.
    void _small_signal_step(CVPoint& point, const SimulationInput& sim_k, const ValueMap& dc,
                            const CVSettings& settings, const RunOptions& run_options) const;
    // Two-sided differences inside, one-sided at the ends; 0 where the abscissae coincide.
    static std::vector<double> _differentiate(const std::vector<double>& y,
                                              const std::vector<double>& x);

    CVSolveFn solve_fn;
    std::string materials_path;
    double dx_nm;
    std::uint64_t profile_budget_bytes;

  private:
    // _with_cv_boundary and _estimate_flatband_barrier_eV on the run's database.
    SimulationInput cv_boundary(const SimulationInput& sim, double V, const CVSettings& settings,
                                const MaterialDB& mats) const;
    double flatband_barrier_eV(const SimulationInput& sim, const MaterialDB& mats) const;
    // The per-bias copy of a MOS/MIS sweep: the gate as a metal at the barrier below the top
    // insulator's conduction band, moved by the bias.
    SimulationInput mos_boundary(const SimulationInput& sim, double V, const CVSettings& settings,
                                 const MaterialDB& mats) const;
};

// The curve kind of a MOS/MIS sweep; ValueError naming an unknown one.
MosCurve mos_curve_of(const CVSettings& settings);

}  // namespace laminode
