// A GaAs-like charge-model state filled by hand (band edges at zero potential Ec = 0,
// Ev = -1.424 eV), for tests and benchmarks of the charge model without a solve.
#pragma once

#include <cstddef>

#include "solver/vurazez_multilayer.h"

namespace laminode::testing {

inline const double kVT300 = kB * 300.0 / q;

inline Vurazez1DSolver gaas_state(std::size_t n, double ND_m3, double NA_m3, double Ef = -0.05) {
    Vurazez1DSolver s;
    s.Ef = Ef;
    s.VT = kVT300;
    s.Ec_base.assign(n, 0.0);
    s.Eg_eV.assign(n, 1.424);
    s.Ev_base.assign(n, -1.424);
    s.Nc.assign(n, 4.35e23);
    s.Nv.assign(n, 9.0e24);
    s.ND.assign(n, ND_m3);
    s.NA.assign(n, NA_m3);
    s.Ed_bind_eV.assign(n, 0.0058);
    s.Ea_bind_eV.assign(n, 0.026);
    s.Ed_ref_m3.assign(n, 1.6e22);
    s.Ea_ref_m3.assign(n, 1e24);
    s.ioniz_c.assign(n, 1.0);
    s.use_schenk.assign(n, 0);
    s.is_insulator.assign(n, 0);
    return s;
}

}  // namespace laminode::testing
