// C-V settings that follow the structure they sweep: the barrier the form shows is the one a
// sweep uses, and a stored contact model that the stack cannot carry (MOS/MIS without an
// insulator on top, a Schottky contact on a pn stack, ohmic contacts with nothing between them
// to hold a charge) gives way to one that fits, with a line that says why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/value_map.h"
#include "model/cv_contact.h"
#include "model/simulation_input.h"

namespace laminode {

class MaterialDB;

// The contact models a stack can carry, the first being the one to choose.
std::vector<CVContact> fitting_cv_contacts(const SimulationInput& sim, const MaterialDB& mats);

struct CVSettingsFit {
    ValueMap defaults;               // what the C-V settings dialog opens with
    std::vector<std::string> notes;  // one line per change, empty when nothing changed
};

// The dialog defaults `defaults` (a CVSettings key map, or empty for the dialog's own values)
// with the structure's Schottky barrier, when its boundary is a Schottky contact that gives
// one, and a contact model the stack can carry. A material the database lacks leaves the
// contact model as it is: the sweep then names the material. Keys in `chosen` are the
// caller's explicit choice ("contact_type", "schottky_barrier_height_eV") and stay as given.
CVSettingsFit cv_settings_for_structure(const SimulationInput& sim, const ValueMap& defaults,
                                        const MaterialDB& mats,
                                        const std::vector<std::string>& chosen = {});

// The barrier the form should show after a sweep with `settings`: the sweep's own when the
// structure's boundary is a Schottky contact, the sweep uses its barrier (a Schottky contact
// without the flat-band estimate, or a MOS/MIS gate) and the two differ; none otherwise.
std::optional<double> cv_barrier_for_form(const SimulationInput& sim, const CVSettings& settings);

}  // namespace laminode
