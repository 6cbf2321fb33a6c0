/*
 * Reduces one solver result to a flat map of scalar figures. extract_foms runs three independent
 * groups that add to the same map, each inside guarded, so a failing group costs only the keys it
 * had not yet set. Figures of the chosen layer depend on finding it in the mesh, which is done by
 * summing layer thicknesses from layer 0. The structure passed in must therefore be the one that
 * was solved.
 */
#include "analyses/fom_extract.h"

#include <cmath>
#include <exception>
#include <vector>

#include "analyses/transport_report.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

// Same node test as the transport estimate, which gives a row only to layers that hold a node.
constexpr double kEdgeTol_nm = 1e-12;

// Guards the indexing into `layers`. An index out of range drops only the chosen layer's figures;
// those of the whole stack remain.
bool swept_layer_valid(const SimulationInput& sim, std::int64_t layer_index) {
    return layer_index >= 0 && layer_index < static_cast<std::int64_t>(sim.layers.size());
}

// Position of the swept layer's transport row, or -1 when the layer holds no node.
std::int64_t transport_row_of(const SimulationInput& sim, const DoubleArray& x_nm,
                              std::int64_t layer_index) {
    // Both ends count, so a node on an interface belongs to the two layers that meet there.
    auto holds_node = [&](double start, double end) {
        for (double x : x_nm)
            if (x >= start - kEdgeTol_nm && x <= end + kEdgeTol_nm) return true;
        return false;
    };
    // Counts the layers above that hold a node. If layer 1 of three falls between nodes and the
    // others do not, layer 2 has row 1, and asking for layer 1 gives -1.
    std::int64_t row = 0;
    double start = 0.0;
    for (std::int64_t k = 0; k < layer_index; ++k) {
        const double end = start + sim.layers[static_cast<std::size_t>(k)].thickness_nm;
        if (holds_node(start, end)) ++row;
        start = end;
    }
    const double end = start + sim.layers[static_cast<std::size_t>(layer_index)].thickness_nm;
    return holds_node(start, end) ? row : -1;
}

void add_transport(ValueMap& foms, const SimulationInput& sim, const ValueMap& out,
                   std::int64_t layer_index, const MaterialDB& materials) {
    const TransportResult transport = compute_transport(sim, out, materials);
    foms.set("Rsheet_ohm_sq", transport.Rs_total_ohm_per_sq);
    double ns = 0.0, ps = 0.0;
    for (const LayerTransportRow& row : transport.rows) ns += row.ns_cm2;
    for (const LayerTransportRow& row : transport.rows) ps += row.ps_cm2;
    foms.set("nsheet_cm2", ns);
    foms.set("psheet_cm2", ps);

    // The totals are already stored here, so a failure in the lookup below loses only the two
    // swept-layer keys.
    if (!swept_layer_valid(sim, layer_index)) return;
    const std::int64_t row = transport_row_of(sim, out.get_array(out_key::x_nm), layer_index);
    if (row < 0 || row >= static_cast<std::int64_t>(transport.rows.size())) return;
    foms.set("nsheet_swept_cm2", transport.rows[static_cast<std::size_t>(row)].ns_cm2);
    foms.set("psheet_swept_cm2", transport.rows[static_cast<std::size_t>(row)].ps_cm2);
}

void add_peak_field(ValueMap& foms, const ValueMap& out) {
    // A missing field array gives an explicit NaN, whereas an empty one leaves the key out.
    const Value* field = out.find(out_key::Efield_Vpcm);
    if (!field) {
        foms.set("peak_field_Vpcm", kNaN);
        return;
    }
    const DoubleArray& values = field->as_array();
    if (values.empty()) return;
    foms.set("peak_field_Vpcm", max_abs(values));
}

void add_ionised_fraction(ValueMap& foms, const SimulationInput& sim, const ValueMap& out,
                          std::int64_t layer_index) {
    if (!swept_layer_valid(sim, layer_index)) return;
    const LayerInput& layer = sim.layers[static_cast<std::size_t>(layer_index)];
    // The absolute difference serves n-type and p-type layers alike. Undoped, fully compensated
    // and NaN doping all fail the test below, which avoids a division by zero.
    const double net = std::fabs(layer.Na_cm3 - layer.Nd_cm3);
    if (!(net > 0.0)) return;

    double x0 = 0.0;
    for (std::int64_t k = 0; k < layer_index; ++k)
        x0 += sim.layers[static_cast<std::size_t>(k)].thickness_nm;
    const double x1 = x0 + layer.thickness_nm;
    // The middle 60 % of the layer, away from the depletion at its interfaces.
    const double lo = x0 + 0.2 * (x1 - x0);
    // A layer from 100 to 200 nm is averaged from 120 to 180 nm.
    const double hi = x0 + 0.8 * (x1 - x0);

    const DoubleArray& x_nm = out.get_array(out_key::x_nm);
    const DoubleArray& p_m3 = out.get_array(out_key::p_m3);
    const DoubleArray& n_m3 = out.get_array(out_key::n_m3);
    // The loop uses one index for all three arrays. The exception ends in guarded, so the figure
    // is simply left out.
    if (p_m3.size() != x_nm.size() || n_m3.size() != x_nm.size())
        throw ValueError("carrier density arrays do not match the mesh");
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < x_nm.size(); ++i) {
        if (!(x_nm[i] >= lo && x_nm[i] <= hi)) continue;
        // The factor 1e-6 turns m^-3 into the cm^-3 of the doping. A mean of 5e17 against a net
        // doping of 1e18 gives 0.5.
        sum += std::fabs(p_m3[i] * 1e-6 - n_m3[i] * 1e-6);
        ++count;
    }
    // A thin layer on a coarse mesh may have no node in its middle part.
    if (count == 0) return;
    foms.set("ionised_fraction_swept", sum / static_cast<double>(count) / net);
}

// Each group stops at its first failure and keeps the keys it has set; the sweep must go on.
template <class Group>
void guarded(Group&& group) {
    try {
        group();
    } catch (const std::exception&) {
    }
}

}  // namespace

ValueMap extract_foms(const SimulationInput& sim, const ValueMap& out, std::int64_t layer_index,
                      const MaterialDB* materials) {
    ValueMap foms;
    // Without a database only the transport group is skipped; the other two do not need it.
    if (materials) guarded([&] { add_transport(foms, sim, out, layer_index, *materials); });
    guarded([&] { add_peak_field(foms, out); });
    guarded([&] { add_ionised_fraction(foms, sim, out, layer_index); });
    return foms;
}

}  // namespace laminode
