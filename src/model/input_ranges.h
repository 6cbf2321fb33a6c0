// The ranges the numbers of a run must lie in: wide enough for every real device, narrow
// enough that the charge model and the Newton solve stay within the numbers they can hold.
// The form refuses a value outside with the field's label, the solve entry with the record
// field's name, so the command line and the Python module meet the same limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/simulation_input.h"

namespace laminode {

struct InputRange {
    double lowest;
    double highest;
};

// Lattice temperature, K. Below 1 K no semiconductor model here holds; 2000 K lies above the
// melting point of every material in the database.
inline constexpr InputRange TEMPERATURE_RANGE_K{1.0, 2000.0};
// Terminal, bias and contact voltages, V: a 1 um oxide breaks down near 100 V.
inline constexpr InputRange VOLTAGE_RANGE_V{-100.0, 100.0};
// Schottky barrier heights and surface pinning energies, eV: the widest gap is 9 eV.
inline constexpr InputRange ENERGY_RANGE_EV{-10.0, 10.0};
// Fixed surface sheet densities, cm^-2: a full monolayer holds about 1e15.
inline constexpr InputRange SHEET_DENSITY_RANGE_CM2{-1e16, 1e16};
// Doping densities, cm^-3, bounded above only: no solid holds more than 1e23 atoms per cm^3.
// Negative texts keep their meaning of no doping.
inline constexpr InputRange DOPING_RANGE_CM3{-1e23, 1e23};

// "<field> must be between <lowest> and <highest> (got <value>)." for a value outside the
// range or not a number; none inside it.
std::optional<std::string> range_problem(double value, std::string_view field, InputRange range);

// ValueError with the range problem of the first value of `sim` outside its range: the
// temperature, the values the boundary's kind reads, the terminal voltages, and each layer's
// and the substrate's doping and contact voltage.
void check_input_ranges(const SimulationInput& sim);

}  // namespace laminode
