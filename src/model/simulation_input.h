// The input of one simulation as the user entered it: meshed layers (surface first), the
// optional rear reservoir, the surface boundary condition, global options, and the C-V
// settings record with its key map. The records hold values and check none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value_map.h"

namespace laminode {

// Fields of LayerInput besides the two required ones. A graded quantity has its surface-side
// value in the plain field, its substrate-side value in `_end` (absent: uniform) and a mode
// "lin" or "ln".
struct LayerInputFields {
    std::optional<double> alloy_fraction;      // mole fraction x, surface side
    std::optional<double> alloy_fraction_end;  // substrate side
    std::optional<std::string> alloy_grad_mode;
    double Na_cm3 = 0.0;
    std::optional<double> Na_cm3_end;
    std::optional<std::string> Na_grad_mode;
    double Nd_cm3 = 0.0;
    std::optional<double> Nd_cm3_end;
    std::optional<std::string> Nd_grad_mode;
    std::optional<double> dopant_depth_eV;  // replaces the material's binding energies
    std::optional<double> Ef_eV;            // contact voltage typed in the row, V
    std::optional<double> mu_p_cm2Vs;
    std::optional<double> mu_n_cm2Vs;
    std::optional<double> tau_mult;  // lifetime multiplier (dimensionless), surface side
    std::optional<double> tau_mult_end;
    std::optional<std::string> tau_grad_mode;
    std::optional<double> quality_tau_srh_s;
    std::optional<std::string> other;

    bool operator==(const LayerInputFields&) const = default;
};

// One meshed layer, one row of the structure table.
struct LayerInput : LayerInputFields {
    std::string material;
    double thickness_nm;

    LayerInput(std::string material, double thickness_nm, LayerInputFields fields = {})
        : LayerInputFields(std::move(fields)),
          material(std::move(material)),
          thickness_nm(thickness_nm) {}

    bool operator==(const LayerInput&) const = default;
};

struct SubstrateInputFields {
    std::optional<double> alloy_fraction;
    double Na_cm3 = 0.0;
    double Nd_cm3 = 0.0;
    std::optional<double> dopant_depth_eV;
    std::optional<double> contact_voltage_V;  // rear terminal voltage typed on the row
    bool rear_open = false;

    bool operator==(const SubstrateInputFields&) const = default;
};

// The semi-infinite reservoir behind the last layer; not meshed. Empty material: open rear.
struct SubstrateInput : SubstrateInputFields {
    std::string material;

    explicit SubstrateInput(std::string material, SubstrateInputFields fields = {})
        : SubstrateInputFields(std::move(fields)), material(std::move(material)) {}

    bool operator==(const SubstrateInput&) const = default;
};

enum class BoundaryType { SCHOTTKY, OHMIC, PINNED, S_CHARGE, PHOTO };

// "schottky", "ohmic", "pinned", "surface charge", "photo".
std::string_view value_text(BoundaryType type);
// The member whose value text is `text`; ValueError otherwise.
BoundaryType boundary_type_from_text(std::string_view text);

enum class TransportBCType { REFLECTING, SURFACE_RECOMB, OHMIC };
// "reflecting", "surface_recomb", "ohmic".
std::string_view value_text(TransportBCType type);

struct BoundaryFields {
    std::optional<double> barrier_height_eV;  // Schottky barrier Phi_Bn
    std::optional<double> contact_voltage_V;  // surface contact voltage (bias V_top - V_rear)
    std::optional<double> Ef_minus_Ei_eV;
    std::optional<double> surface_value;       // pinning value, eV
    std::optional<double> surface_ns_cm2;      // surface electron sheet density
    std::optional<double> surface_pinning_eV;  // pinning energy (Ef - Ei at the surface)
    bool cv_mode = false;
    bool cv_high_frequency = true;
    bool freeze_minority = false;

    bool operator==(const BoundaryFields&) const = default;
};

// The surface boundary condition. Construction keeps `surface_value` and
// `surface_pinning_eV` in step: when only one of them is given, the other takes its value.
// Assigning either later changes only that field.
struct BoundaryConditions : BoundaryFields {
    BoundaryType bc_type;

    explicit BoundaryConditions(BoundaryType bc_type, BoundaryFields fields = {});

    bool operator==(const BoundaryConditions&) const = default;
};

struct SimulationOptions {
    double temperature_K = 300.0;
    bool fully_ionized = true;
    bool include_electrons = true;
    bool include_holes = true;
    bool enable_cv = false;
    bool enable_schrodinger = false;
    double schrodinger_start_nm = 0.0;
    double schrodinger_stop_nm = 0.0;
    double schrodinger_mesh_nm = 0.1;
    bool use_direct_gap = false;
    bool quantum_self_consistent = false;
    double mesh_dx_nm = 0.5;
    bool polarization = true;  // bound polarisation charge of wurtzite layers

    bool operator==(const SimulationOptions&) const = default;
};

struct SimulationInputFields {
    std::optional<double> top_contact_V;     // top (surface) terminal
    std::optional<double> bottom_contact_V;  // rear terminal
    std::optional<SubstrateInput> substrate;
    ValueMap extensions;  // "material_notes": list of texts

    bool operator==(const SimulationInputFields&) const = default;
};

// The whole input of one solve. Both terminal voltages present selects contact-bias mode.
struct SimulationInput : SimulationInputFields {
    std::vector<LayerInput> layers;
    BoundaryConditions boundary;
    SimulationOptions options;
    // Start potential of a warm start (V per mesh node), attached by the C-V sweep.
    std::optional<std::vector<double>> _phi_init_V;
    // Fixed extra space charge per mesh node (C/m^3), attached by the C-V sweep to hold the
    // minority carriers of a frozen solve at their DC density.
    std::optional<std::vector<double>> _external_charge_Cpm3;

    SimulationInput(std::vector<LayerInput> layers, BoundaryConditions boundary,
                    SimulationOptions options, SimulationInputFields fields = {})
        : SimulationInputFields(std::move(fields)),
          layers(std::move(layers)),
          boundary(std::move(boundary)),
          options(std::move(options)) {}

    bool operator==(const SimulationInput&) const = default;
};

// One graded quantity of a layer: its label in messages and its three fields.
struct GradientField {
    std::string_view label;
    std::optional<double> (*value)(const LayerInput&);
    const std::optional<double>& (*end)(const LayerInput&);
    std::optional<std::string> LayerInput::*mode;
};

// Composition, acceptor doping, donor doping, lifetime multiplier, in this order.
extern const GradientField GRADIENT_FIELDS[4];

// Turns every "ln" grading with a non-positive (or NaN) endpoint into "lin", in place, and
// returns one warning per change in the order made.
std::vector<std::string> sanitize_gradient_modes(std::vector<LayerInput>& layers);

// The smallest bias step a C-V sweep takes, V. The charge a step moves has to stand far
// above the solver's tolerance and the rounding of the bias itself; a microvolt leaves both
// many orders below it, and no capacitance needs a finer step.
inline constexpr double CV_MIN_STEP_V = 1e-6;

// Settings of one capacitance-voltage sweep. Bias V = V_top - V_bottom; the defaults sweep
// in reverse bias from 0 to -1 V.
struct CVSettings {
    double v_start = 0.0;   // V
    double v_stop = -1.0;   // V
    double v_step = -0.02;  // V; the sign gives the direction
    bool cv_only = true;
    std::string x_ref_mode = "midpoint";
    Value x_ref_nm;  // carried unconverted through the key map; absent by default
    std::int64_t store_profiles_every = 0;
    bool accumulation_guard = true;
    double ns_jump_factor = 50.0;
    std::string contact_type = "schottky_ohmic";
    double contact_thickness_nm = 1.0;
    double contact_doping_cm3 = 1e20;
    double schottky_barrier_height_eV = 0.8;
    bool flatband_auto_barrier = false;
    std::string schottky_side = "top";
    std::string cap_method = "pchip";
    bool cv_high_frequency = true;
    std::int64_t max_consecutive_failures = 3;
    double max_sweep_seconds = 180.0;  // s; 0 or less: no limit
    // How a MOS/MIS sweep treats the minority carriers: a key of MOS_CURVES
    // (model/cv_contact.h). Read only by MOS/MIS sweeps.
    std::string mos_curve_kind = "high_frequency";

    // The 20 keys in field order; "cv_high_frequency" is always true.
    ValueMap to_dict() const;
    // Reads the known keys (defaults for missing ones), converting each value; ValueError
    // for a text that does not spell the number, TypeError for a value with no conversion.
    static CVSettings from_dict(const ValueMap& map);

    bool operator==(const CVSettings&) const = default;
};

}  // namespace laminode
