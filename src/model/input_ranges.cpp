/*
 * Tests the numbers of a simulation input against their allowed ranges before use. range_problem
 * does the comparison and words the message; the check helpers turn that message into a
 * ValueError, so check_input_ranges stops at the first value out of range. It goes through
 * temperature, boundary, contacts, layers and substrate in that order, which decides the error
 * reported when several values are bad.
 */
#include "model/input_ranges.h"

#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

void check(double value, std::string_view field, InputRange range) {
    if (auto problem = range_problem(value, field, range)) throw ValueError(std::move(*problem));
}

// An absent value passes; whether it is required is not decided here.
void check(const std::optional<double>& value, std::string_view field, InputRange range) {
    if (value) check(*value, field, range);
}

}  // namespace

// Both ends of the range are allowed. The problem is returned, not thrown, so that
// cv_setting_problems can collect several.
std::optional<std::string> range_problem(double value, std::string_view field, InputRange range) {
    // Written so that a NaN fails the test as well.
    if (value >= range.lowest && value <= range.highest) return std::nullopt;
    return std::string(field) + " must be between " + format_g(range.lowest) + " and " +
           format_g(range.highest) + " (got " + format_g(value) + ").";
}

void check_input_ranges(const SimulationInput& sim) {
    check(sim.options.temperature_K, "temperature_K", TEMPERATURE_RANGE_K);
    // Only the values the boundary's kind reads: the others may hold anything.
    const BoundaryConditions& b = sim.boundary;
    // A leftover number from another kind must not block the run: an OHMIC boundary passes
    // whatever its barrier_height_eV holds. A new boundary type needs its own case, or its values
    // go unchecked.
    switch (b.bc_type) {
        case BoundaryType::SCHOTTKY:
            check(b.barrier_height_eV, "barrier_height_eV", ENERGY_RANGE_EV);
            check(b.contact_voltage_V, "contact_voltage_V", VOLTAGE_RANGE_V);
            break;
        case BoundaryType::OHMIC:
            check(b.contact_voltage_V, "contact_voltage_V", VOLTAGE_RANGE_V);
            break;
        case BoundaryType::PINNED:
        case BoundaryType::PHOTO:
            check(b.surface_pinning_eV, "surface_pinning_eV", ENERGY_RANGE_EV);
            break;
        case BoundaryType::S_CHARGE:
            check(b.surface_ns_cm2, "surface_ns_cm2", SHEET_DENSITY_RANGE_CM2);
            break;
    }
    check(sim.top_contact_V, "top_contact_V", VOLTAGE_RANGE_V);
    check(sim.bottom_contact_V, "bottom_contact_V", VOLTAGE_RANGE_V);
    for (std::size_t i = 0; i < sim.layers.size(); ++i) {
        const LayerInput& l = sim.layers[i];
        // Messages count layers from 1, so index 0 reads "layer 1 Na_cm3".
        const std::string at = "layer " + std::to_string(i + 1) + " ";
        check(l.Na_cm3, at + "Na_cm3", DOPING_RANGE_CM3);
        check(l.Na_cm3_end, at + "Na_cm3_end", DOPING_RANGE_CM3);
        check(l.Nd_cm3, at + "Nd_cm3", DOPING_RANGE_CM3);
        check(l.Nd_cm3_end, at + "Nd_cm3_end", DOPING_RANGE_CM3);
        check(l.Ef_eV, at + "Ef_eV", VOLTAGE_RANGE_V);
    }
    // Without a substrate its three checks are skipped.
    if (const auto& s = sim.substrate) {
        check(s->Na_cm3, "substrate Na_cm3", DOPING_RANGE_CM3);
        check(s->Nd_cm3, "substrate Nd_cm3", DOPING_RANGE_CM3);
        check(s->contact_voltage_V, "substrate contact_voltage_V", VOLTAGE_RANGE_V);
    }
}

}  // namespace laminode
