// What the tests of the results texts share: rows by label and the fixed texts of two rows.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/vurazez_results_text.h"

namespace laminode::testing {

using Rows = std::vector<ResultRow>;
using LabelValues = std::vector<std::pair<std::string, std::string>>;

// Labels in order, a spanning row as "|" and its text.
inline std::vector<std::string> labels(const Rows& rows) {
    std::vector<std::string> out;
    for (const ResultRow& r : rows) out.push_back(r.spans ? "|" + r.value : r.label);
    return out;
}

// The value of the first row with this label; "(no row)" when there is none.
inline std::string value_of(const Rows& rows, std::string_view label) {
    for (const ResultRow& r : rows)
        if (!r.spans && r.label == label) return r.value;
    return "(no row)";
}

// Spanning rows as labels() lists them.
inline const std::string kNote =
    "|Net ionised + free charge per unit area. Near zero for a globally neutral structure; for "
    "a depleted surface it equals the charge balanced at the contact.";
inline const std::string kEnergies = "|All energies referenced to bulk Fermi level = 0 eV.";

}  // namespace laminode::testing
