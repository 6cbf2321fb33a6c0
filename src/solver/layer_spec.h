// The solver's layer record: one per meshed layer, surface first, plus at most one record
// for the rear reservoir, which is passed on its own and not meshed. Records are immutable
// once built: the solver takes them by const reference.
#pragma once

#include <optional>
#include <string>

namespace laminode {

// Fields of LayerSpec besides the two required ones. Plain values are surface-side, `_end`
// values substrate-side (absent: uniform). An absent composition mode reads as "lin", an
// absent doping mode as "ln".
struct LayerSpecFields {
    std::optional<double> x;      // alloy composition, surface side
    std::optional<double> x_end;  // substrate side
    std::optional<std::string> x_grad_mode;
    double ND_cm3 = 0.0;
    std::optional<double> ND_cm3_end;
    std::optional<std::string> ND_grad_mode;
    double NA_cm3 = 0.0;
    std::optional<double> NA_cm3_end;
    std::optional<std::string> NA_grad_mode;
    std::optional<double> dopant_depth_eV;  // replaces the material's binding energies
    std::optional<double> contact_V;        // carried, never read by the solver
    std::optional<double> Ed_bind_eV;       // carried, never read by the solver
    std::optional<double> Ea_bind_eV;       // carried, never read by the solver
    std::optional<double> mu_n_cm2Vs;
    std::optional<double> mu_p_cm2Vs;

    bool operator==(const LayerSpecFields&) const = default;
};

struct LayerSpec : LayerSpecFields {
    std::string material_name;
    double thickness_nm;

    LayerSpec(std::string material_name, double thickness_nm, LayerSpecFields fields = {})
        : LayerSpecFields(std::move(fields)),
          material_name(std::move(material_name)),
          thickness_nm(thickness_nm) {}

    bool operator==(const LayerSpec&) const = default;
};

}  // namespace laminode
