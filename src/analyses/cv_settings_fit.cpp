/*
 * Fits stored C-V settings to the structure about to be swept. One pass over the layers and the
 * substrate reduces the stack to a few flags, from which the contact models it can carry follow in
 * order of preference. The stored contact type and barrier are held against these and the
 * structure's boundary, giving an adjusted copy of the defaults with notes for the user. After a
 * sweep the last function goes the other way and offers the sweep's barrier to the form.
 */
#include "analyses/cv_settings_fit.h"

#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "model/cv_settings_entries.h"
#include "model/material_database.h"

namespace laminode {
namespace {

// What the stack holds that decides which contact models it can carry.
struct StackKinds {
    bool insulator_on_top = false;
    bool n_type = false, p_type = false;
    bool undoped_or_insulating_inside = false;  // a layer the ohmic extraction can split at
    bool known = true;                          // every material was found
};

StackKinds stack_kinds(const SimulationInput& sim, const MaterialDB& mats) {
    StackKinds k;
    const auto doped = [&k](double nd, double na) {
        if (nd > na) k.n_type = true;
        if (na > nd) k.p_type = true;
    };
    for (std::size_t i = 0; i < sim.layers.size(); ++i) {
        const LayerInput& layer = sim.layers[i];
        // A contact layer is the Schottky sweep's to drop; it is no part of the stack.
        if (lower(strip(layer.material)) == "contact") continue;
        const MaterialLike* rec = mats.get(layer.material);
        if (rec == nullptr) {
            // The layer adds nothing to the other flags, so they may be incomplete;
            // cv_settings_for_structure then keeps the stored contact type.
            k.known = false;
            continue;
        }
        const bool insulating = is_insulator(*rec);
        if (i == 0 && insulating) k.insulator_on_top = true;
        if (insulating) {
            k.undoped_or_insulating_inside = true;
            continue;
        }
        doped(layer.Nd_cm3, layer.Na_cm3);
        // A graded layer is judged at both ends: Nd falling from 1e17 to 0 while Na rises from 0
        // to 1e17 sets both type flags and so counts as a pn junction.
        doped(layer.Nd_cm3_end.value_or(layer.Nd_cm3), layer.Na_cm3_end.value_or(layer.Na_cm3));
        // Only exact zeros at the start of the layer count as undoped; a compensated layer with Nd
        // = Na = 1e16 does not.
        if (layer.Nd_cm3 == 0.0 && layer.Na_cm3 == 0.0) k.undoped_or_insulating_inside = true;
    }
    if (sim.substrate && !sim.substrate->rear_open)
        doped(sim.substrate->Nd_cm3, sim.substrate->Na_cm3);
    return k;
}

std::string contact_text(CVContact c) { return std::string(cv_contact_row(c).text); }

}  // namespace

std::vector<CVContact> fitting_cv_contacts(const SimulationInput& sim, const MaterialDB& mats) {
    const StackKinds k = stack_kinds(sim, mats);
    if (k.insulator_on_top) return {CVContact::MosMis};
    const bool pn = k.n_type && k.p_type;
    // Never returned empty: a pn stack gets the ohmic pair, any other at least the Schottky
    // contact. Uniform n-type gives Schottky alone; an undoped layer added to it puts ohmic first
    // and Schottky second.
    std::vector<CVContact> fits;
    if (pn || k.undoped_or_insulating_inside) fits.push_back(CVContact::IdealOhmicOhmic);
    if (!pn) fits.push_back(CVContact::SchottkyOhmic);
    return fits;
}

CVSettingsFit cv_settings_for_structure(const SimulationInput& sim, const ValueMap& defaults,
                                        const MaterialDB& mats,
                                        const std::vector<std::string>& chosen) {
    CVSettingsFit fit{.defaults = defaults, .notes = {}};
    const auto free = [&chosen](std::string_view key) {
        return std::find(chosen.begin(), chosen.end(), key) == chosen.end();
    };
    // The dialog's own values stand in for keys the defaults lack.
    const CVSettingsEntries shown = cv_settings_entries(defaults);

    const std::optional<CVContact> stored = cv_contact_from_text(shown.contact_type);
    const StackKinds kinds = stack_kinds(sim, mats);
    const std::vector<CVContact> fits = fitting_cv_contacts(sim, mats);
    if (free("contact_type") && stored && kinds.known && !sim.layers.empty() &&
        std::find(fits.begin(), fits.end(), *stored) == fits.end()) {
        const CVContact chosen = fits.front();
        std::string why;
        // Only a type that does not fit gets here, so once an insulator on top is ruled out, one
        // cause is left for each of the last two cases.
        switch (*stored) {
            case CVContact::MosMis:
                why = "needs an insulator on top of the stack, which this stack has not";
                break;
            case CVContact::SchottkyOhmic:
                why = kinds.insulator_on_top ? "does not fit a stack with an insulator on top"
                                             : "does not fit a stack with a pn junction";
                break;
            case CVContact::IdealOhmicOhmic:
                why = kinds.insulator_on_top
                          ? "does not fit a stack with an insulator on top"
                          : "needs a pn junction, an undoped layer or an insulator between its "
                            "contacts, which this stack has not";
                break;
        }
        fit.notes.push_back("The stored contact type " + contact_text(*stored) + " " + why + "; " +
                            contact_text(chosen) + " is selected instead.");
        fit.defaults.set("contact_type", std::string(cv_contact_row(chosen).key));
    }

    // The form's barrier is the structure's; a sweep uses no other.
    const BoundaryConditions& b = sim.boundary;
    if (free("schottky_barrier_height_eV") && b.bc_type == BoundaryType::SCHOTTKY &&
        b.barrier_height_eV && std::isfinite(*b.barrier_height_eV)) {
        const double barrier_eV = *b.barrier_height_eV;
        // NaN differs from every number, so a stored text that cannot be read still brings the
        // note below.
        double stored_eV = kNaN;
        try {
            stored_eV = _float_from_text(shown.schottky_barrier_height_eV, "", kNaN);
        } catch (const ValueError&) {
            // A stored text that is no number is replaced like any other barrier.
        }
        if (barrier_eV != stored_eV) {
            fit.notes.push_back("Schottky barrier ΦBn " + format_g(barrier_eV) +
                                " eV from the structure (the C-V settings held " +
                                shown.schottky_barrier_height_eV + " eV).");
        }
        // Set even when the two values agree, since the one compared may be the dialog's own and
        // absent from the defaults.
        fit.defaults.set("schottky_barrier_height_eV", barrier_eV);
    }
    return fit;
}

std::optional<double> cv_barrier_for_form(const SimulationInput& sim, const CVSettings& settings) {
    if (sim.boundary.bc_type != BoundaryType::SCHOTTKY) return std::nullopt;
    const std::optional<CVContact> contact = cv_contact_from_text(settings.contact_type);
    const bool uses_barrier =
        contact == CVContact::MosMis ||
        (contact == CVContact::SchottkyOhmic && !settings.flatband_auto_barrier);
    // A structure without a barrier compares unequal to a number, so the sweep's barrier is
    // returned then too; with 0.8 eV on both sides nothing is.
    if (!uses_barrier || sim.boundary.barrier_height_eV == settings.schottky_barrier_height_eV)
        return std::nullopt;
    return settings.schottky_barrier_height_eV;
}

}  // namespace laminode
