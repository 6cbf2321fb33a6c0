// A readable form of a simulation input, for the failure messages of tests that compare
// inputs.
#pragma once

#include <optional>
#include <sstream>
#include <string>

#include "common/pyformat.h"
#include "model/simulation_input.h"

namespace laminode::testing {

// An absent value reads "none", which keeps it apart from a stored zero.
inline std::string optional_text(const std::optional<double>& v) {
    return v ? repr_double(*v) : "none";
}

// Writes one line for each layer, one for the boundary, one for the options and a last one,
// without a line break, for terminals, substrate and notes. Notes are only counted, so inputs that
// differ just in the content of a note give the same text.
inline std::string describe(const SimulationInput& sim) {
    std::ostringstream out;
    for (const LayerInput& l : sim.layers) {
        // Graded quantities read as surface value, slash, end value and mode, for example
        // "x=0.1/0.4 ln". A "-" stands for an absent mode. The V= entry shows Ef_eV.
        out << l.material << " " << repr_double(l.thickness_nm)
            << "nm x=" << optional_text(l.alloy_fraction) << "/"
            << optional_text(l.alloy_fraction_end) << " " << l.alloy_grad_mode.value_or("-")
            << " Na=" << repr_double(l.Na_cm3) << "/" << optional_text(l.Na_cm3_end) << " "
            << l.Na_grad_mode.value_or("-") << " Nd=" << repr_double(l.Nd_cm3) << "/"
            << optional_text(l.Nd_cm3_end) << " " << l.Nd_grad_mode.value_or("-")
            << " Ed=" << optional_text(l.dopant_depth_eV) << " V=" << optional_text(l.Ef_eV)
            << " mu_p=" << optional_text(l.mu_p_cm2Vs) << " mu_n=" << optional_text(l.mu_n_cm2Vs)
            << "\n";
    }
    const BoundaryConditions& b = sim.boundary;
    out << "boundary " << value_text(b.bc_type) << " phi=" << optional_text(b.barrier_height_eV)
        << " V=" << optional_text(b.contact_voltage_V)
        << " pin=" << optional_text(b.surface_pinning_eV)
        << " ns=" << optional_text(b.surface_ns_cm2) << " freeze=" << b.freeze_minority << "\n";
    const SimulationOptions& o = sim.options;
    // The switches print as 1 or 0, since the stream is not set to write words for booleans.
    out << "options T=" << repr_double(o.temperature_K) << " ion=" << o.fully_ionized
        << " e=" << o.include_electrons << " h=" << o.include_holes << " cv=" << o.enable_cv
        << " sch=" << o.enable_schrodinger << " " << repr_double(o.schrodinger_start_nm) << ".."
        << repr_double(o.schrodinger_stop_nm) << " mesh=" << repr_double(o.schrodinger_mesh_nm)
        << " direct=" << o.use_direct_gap << " qsc=" << o.quantum_self_consistent
        << " dx=" << repr_double(o.mesh_dx_nm) << "\n";
    out << "terminals " << optional_text(sim.top_contact_V) << " "
        << optional_text(sim.bottom_contact_V);
    // The substrate is optional and must be tested before it is read. Without one, this part is
    // left out.
    if (sim.substrate)
        out << " substrate '" << sim.substrate->material << "' open=" << sim.substrate->rear_open;
    out << " notes=" << sim.extensions.size();
    return out.str();
}

}  // namespace laminode::testing
