// What the texts of the C-V results window share: their number format, the finite mask of the
// point arrays, the contact-type label, and the physical inputs of the analyses, read from the
// first point's solver output (surface permittivity, the series capacitance of a surface
// insulator) and from the simulation input (the thermal voltage).
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "common/value_map.h"
#include "model/cv_contact.h"
#include "model/simulation_input.h"

namespace laminode::cv_results {

// Doping ratio of the two sides below which a junction counts as symmetric: the doping both
// sides share, twice the effective one, is then within 5 % of either.
inline constexpr double SYMMETRIC_JUNCTION_RATIO_MAX = 1.1;
// Ratio from which a junction counts as one-sided: the effective doping N_A N_D / (N_A + N_D)
// is then within 10 % of the lighter side's. Between the two it is reported as what it is.
inline constexpr double ONE_SIDED_JUNCTION_RATIO_MIN = 10.0;
// Sign of the slope of 1/C² against the bias V = V_top - V_rear in reverse bias, when the
// structure does not say otherwise: an n-type layer under the top contact, or a p-on-n
// junction.
inline constexpr int ONE_OVER_C2_EXPECTED_SLOPE_SIGN = -1;

// What the texts read besides the point arrays.
struct CVTextContext {
    ValueMap sdict;                        // the sweep's settings key map
    std::optional<double> epsr_top;        // surface relative permittivity
    const ValueMap* out0 = nullptr;        // solver output of the first point
    const SimulationInput* sim = nullptr;  // input of the sweep
};

// ".3e" for a nonzero |x| below 1e-3 or from 1e4 on, otherwise fixed with `ndp` decimals
// (NaN and zero go the fixed way).
std::string _fmt(double x, int ndp = 3);
// Numbers, booleans and texts that spell a number as above; anything else as its text.
std::string _fmt(const Value& x, int ndp = 3);

// True where every array holds a finite value; ValueError when the lengths differ.
std::vector<bool> _finite_mask(std::initializer_list<std::span<const double>> arrs);

// The indices of the points where the mask holds, in order.
std::vector<std::size_t> _true_indices(const std::vector<bool>& mask);

// Of the given points, the first at the largest and the first at the smallest bias.
struct BiasEnds {
    std::size_t at_max;
    std::size_t at_min;
};
// None when no point is given.
std::optional<BiasEnds> _bias_ends(std::span<const double> V,
                                   const std::vector<std::size_t>& points);

// "Schottky / Ohmic", "Ohmic / Ohmic (ideal)", "MOS / MIS (<curve kind>)" with the kind that
// `curve` names ("high frequency" for none), any other key trimmed and lower-cased,
// "unknown" for none or an empty key.
std::string _contact_type_label(const Value& ct, const Value& curve = Value());
// The C-V plot's title: "CV sweep", with the contact and curve kind of a MOS/MIS sweep.
std::string cv_sweep_title(const ValueMap& sdict);
// "Minority carriers: ..." as the sweep of the settings treats them: frozen for a Schottky or
// ohmic sweep, as the curve kind says for a MOS/MIS one.
std::string _minority_carriers_line(const ValueMap& sdict);
// The contact model the settings name, the Schottky one when they name none; none for a
// text that names no model.
std::optional<CVContact> analysis_contact(const ValueMap& sdict);

// The key map of a settings record; an empty map without one.
ValueMap _settings_to_dict(const CVSettings* settings);

// "eps_r" of the surface node, or of a scalar "eps_r"; none when the output has none.
std::optional<double> _infer_epsr_top(const ValueMap* out0);

// The insulator above the semiconductor of a MOS/MIS stack.
struct MosSurfaceSeries {
    double eps_s;       // relative permittivity of the first semiconductor node
    double C_ox_Fpcm2;  // series capacitance of the surface insulator, F/cm²
};
// Present exactly when the surface node is an insulator with a semiconductor node below it at
// a positive depth; the contact type plays no part.
std::optional<MosSurfaceSeries> _mos_surface_series(const ValueMap* out0);

// The lines, each ended by a line feed: how every C-V results text is put together.
std::string _joined_lines(const std::vector<std::string>& lines);

// kT/q at the input's temperature (300 K without an input), V.
double _kt_over_q_V(const SimulationInput* sim);

}  // namespace laminode::cv_results
