/*
 * Finds the bound states of one carrier channel within a depth window and the density they hold.
 * The window becomes a mesh, either picked from the full nodes or evenly spaced, and profiles are
 * brought onto it by picking or interpolating. The channel solve then builds a tridiagonal
 * Hamiltonian, counts the levels below the lower end of the potential, computes those eigenpairs
 * up to the requested number and fills them by Fermi-Dirac statistics. Depths are in nm and
 * energies in eV outside the matrix, metres and joules inside it.
 */
#include "orchestration/schrodinger_mesh_channels.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "model/layer_profile.h"

namespace laminode {

namespace {

constexpr double kNmToM = 1e-9;
// Absolute tolerance (nm) within which every step of a region mesh must equal the first.
constexpr double kUniformStepTol_nm = 1e-9;
// A level counts as bound only this far (eV) below the lower region end.
constexpr double kBoundMargin_eV = 1e-9;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII capitals change; the bytes of a multi-byte UTF-8 character pass through
        // untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// numpy's min/max: NaN wins.
double array_min(std::span<const double> y) {
    double m = kInf;
    for (double v : y) m = nan_min(m, v);
    return m;
}
double array_max(std::span<const double> y) {
    double m = -kInf;
    for (double v : y) m = nan_max(m, v);
    return m;
}

// Number of eigenvalues of the symmetric tridiagonal matrix (diag, off) below sigma: the
// negative pivots of the LDL^T factorisation of T - sigma I (Sylvester's law of inertia).
lapack_int eigenvalues_below(const std::vector<double>& diag, const std::vector<double>& off,
                             double sigma) {
    lapack_int count = 0;
    double pivot = 1.0;
    for (std::size_t i = 0; i < diag.size(); ++i) {
        // Each pivot needs only the one before it, so the count takes linear time and no storage.
        // For diag {2, 2}, off {-1} and sigma 2 the first pivot is zero and becomes a tiny
        // negative number, the second a huge positive one; the count of 1 matches the eigenvalues
        // 1 and 3.
        pivot = diag[i] - sigma - (i > 0 ? off[i - 1] * off[i - 1] / pivot : 0.0);
        // A zero pivot is moved off zero the way LAPACK's Sturm counts do.
        if (pivot == 0.0) pivot = -std::numeric_limits<double>::min();
        if (pivot < 0.0) ++count;
    }
    return count;
}

// Eigenpairs il..iu (1-based, ascending) of the symmetric tridiagonal matrix (diag, off),
// selected by index. Eigenvectors are the columns of `vectors` (diag.size() values each).
void eigenpairs_by_index(const std::vector<double>& diag, const std::vector<double>& off,
                         lapack_int il, lapack_int iu, std::vector<double>& values,
                         std::vector<double>& vectors) {
    const auto n = static_cast<lapack_int>(diag.size());
    const lapack_int count = iu - il + 1;
    // dstemr overwrites both the diagonal and the off-diagonal, so it works on copies.
    std::vector<double> d = diag;
    std::vector<double> e = off;
    e.resize(static_cast<std::size_t>(n));  // dstemr uses the last entry as workspace
    // LAPACK wants room for n eigenvalues even when a few are selected by index; the array is cut
    // to the number found after the call.
    values.assign(static_cast<std::size_t>(n), 0.0);
    vectors.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(count), 0.0);
    std::vector<lapack_int> isuppz(2 * static_cast<std::size_t>(count));
    lapack_int found = 0;
    lapack_logical tryrac = 1;
    const lapack_int info =
        LAPACKE_dstemr(LAPACK_COL_MAJOR, 'V', 'I', n, d.data(), e.data(), 0.0, 0.0, il, iu, &found,
                       values.data(), vectors.data(), n, count, isuppz.data(), &tryrac);
    if (info != 0) {
        throw RuntimeError("LAPACKE_dstemr failed with info = " + std::to_string(info) + ".");
    }
    values.resize(static_cast<std::size_t>(found));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Result records

const SchrodingerChannelResult* SchrodingerRegionResult::get_channel(std::string_view key) const {
    for (const auto& [name, channel] : channels) {
        // The pointer refers into `channels`, so it holds only while this result lives and its
        // channel list is unchanged.
        if (name == key) return &channel;
    }
    return nullptr;
}

double SchrodingerRegionResult::barrier_eV() const {
    const auto* ch = electron();
    // The accessors from here on are shortcuts to the electron channel. Without one they give NaN,
    // an empty array or an empty optional rather than throwing.
    return ch ? ch->barrier_eV : kNaN;
}

DoubleArray SchrodingerRegionResult::E_levels_eV() const {
    const auto* ch = electron();
    return ch ? ch->E_levels_eV : DoubleArray{};
}

DoubleArray SchrodingerRegionResult::E_levels_abs_eV() const {
    const auto* ch = electron();
    return ch ? ch->E_levels_abs_eV : DoubleArray{};
}

RowTable SchrodingerRegionResult::psi() const {
    const auto* ch = electron();
    // The empty table still carries the mesh width as its column count, so its shape agrees with
    // the region.
    return ch ? ch->psi : RowTable{.rows = 0, .cols = x_nm_region.size()};
}

std::optional<DoubleArray> SchrodingerRegionResult::n_q_m3_region() const {
    const auto* ch = electron();
    return ch ? ch->density_m3_region : std::nullopt;
}

std::optional<double> SchrodingerRegionResult::n_sheet_m2() const {
    const auto* ch = electron();
    return ch ? ch->sheet_density_m2 : std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Region mesh

std::pair<std::int64_t, std::int64_t> _pick_region_indices(std::span<const double> x_nm,
                                                           double start_nm, double stop_nm) {
    if (stop_nm <= start_nm) throw ValueError("Schrodinger stop must be > start.");
    const auto n = static_cast<std::int64_t>(x_nm.size());
    if (n < 3) {
        throw IndexError("index 2 is out of bounds for axis 0 with size " + std::to_string(n));
    }
    std::int64_t i0 = std::lower_bound(x_nm.begin(), x_nm.end(), start_nm) - x_nm.begin();
    std::int64_t i1 = (std::upper_bound(x_nm.begin(), x_nm.end(), stop_nm) - x_nm.begin()) - 1;
    // Leaves room for two more nodes after `i0`, since the channel solve needs at least three
    // points.
    i0 = std::clamp<std::int64_t>(i0, 0, n - 3);
    // A narrow window is widened to three nodes, possibly past the stop depth. On nodes 0 to 5 nm,
    // a window from 1.5 to 3.2 first gives indices 2 and 3, then 2 and 4.
    i1 = std::max(std::min(i1, n - 1), i0 + 2);
    return {i0, i1};
}

std::vector<std::int64_t> _decimate_region(std::int64_t i0, std::int64_t i1,
                                           std::int64_t max_points) {
    if (max_points < 1) {
        throw ValueError("max_region_points must be at least 1, got " + std::to_string(max_points) +
                         ".");
    }
    const std::int64_t count = i1 - i0 + 1;
    std::vector<std::int64_t> idx;
    if (count <= max_points) {
        for (std::int64_t i = i0; i <= i1; ++i) idx.push_back(i);
        return idx;
    }
    const auto stride = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(count) / static_cast<double>(max_points)));
    for (std::int64_t i = i0; i <= i1; i += stride) idx.push_back(i);
    // The last node is kept so that the region end stays in place, which can give one point more
    // than `max_points`. Eleven nodes with a limit of 4 use stride 3 and give 0, 3, 6, 9 and 10.
    if (idx.back() != i1) idx.push_back(i1);
    return idx;
}

RegionMesh _build_region_mesh(std::span<const double> x_nm, const RegionMeshOptions& options) {
    const auto [i0, i1] = _pick_region_indices(x_nm, options.start_nm, options.stop_nm);
    const double x0 = x_nm[static_cast<std::size_t>(i0)];
    const double x1 = x_nm[static_cast<std::size_t>(i1)];
    if (!options.dy_nm || *options.dy_nm <= 0.0) {
        std::vector<std::int64_t> idx = _decimate_region(i0, i1, options.max_region_points);
        // Compares strides in node counts, not depths. Indices 0, 3, 6, 9, 10 end in a step of 1
        // after steps of 3, so they are replaced by five evenly spaced depths.
        const bool uneven_tail =
            idx.size() >= 3 && idx[idx.size() - 1] - idx[idx.size() - 2] != idx[1] - idx[0];
        if (!uneven_tail) {
            DoubleArray depths;
            depths.reserve(idx.size());
            for (std::int64_t i : idx) depths.push_back(x_nm[static_cast<std::size_t>(i)]);
            return {i0, i1, std::move(depths), std::move(idx)};
        }
        // A whole stride rarely divides the node range; keeping the shorter last step would
        // leave a mesh the channel solve cannot use, so the same number of points is spread
        // evenly over the range instead.
        return {i0, i1, linspace(x0, x1, idx.size()), std::nullopt};
    }
    const double width = x1 - x0;
    if (width <= 0.0) throw ValueError("Schrodinger region has non-positive width.");
    // Rounds to the nearest whole number of steps, so the real step can differ from the requested
    // one: 10 nm at 3 nm gives 3 steps, hence 4 points about 3.33 nm apart.
    const double steps = std::floor(width / *options.dy_nm + 0.5);
    if (std::isnan(steps)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(steps)) throw OverflowError("cannot convert float infinity to integer");
    // Clamped in floating point first, so that no step count overflows the integer.
    const double capped = std::min(steps + 1.0, static_cast<double>(options.max_region_points));
    // The minimum of three is applied last and so wins over a smaller `max_region_points`.
    const auto count = std::max<std::int64_t>(static_cast<std::int64_t>(capped), 3);
    return {i0, i1, linspace(x0, x1, static_cast<std::size_t>(count)), std::nullopt};
}

DoubleArray _sample_on_region(std::span<const double> values, std::span<const double> x_nm,
                              const RegionMesh& mesh) {
    // A mesh made of full nodes takes their values directly, with no interpolation error. Here
    // only the indices used must exist, whereas the interpolation below needs `values` to match
    // the full mesh in length.
    if (mesh.idx_full) {
        DoubleArray out;
        out.reserve(mesh.idx_full->size());
        for (std::int64_t i : *mesh.idx_full) {
            if (static_cast<std::size_t>(i) >= values.size()) {
                throw IndexError("index " + std::to_string(i) +
                                 " is out of bounds for axis 0 with size " +
                                 std::to_string(values.size()));
            }
            out.push_back(values[static_cast<std::size_t>(i)]);
        }
        return out;
    }
    if (values.size() != x_nm.size()) throw ValueError("fp and xp are not of the same length.");
    return interp(mesh.x_nm_region, x_nm, values);
}

// ---------------------------------------------------------------------------------------
// Material profile and Γ-valley offset

std::pair<StringList, DoubleArray> _material_x_profile(const std::vector<LayerSpec>& layers,
                                                       std::span<const double> x_nm) {
    MaterialAlloyProfile profile =
        material_alloy_profile_on_grid(layers, DoubleArray(x_nm.begin(), x_nm.end()));
    return {std::move(profile.names), std::move(profile.x)};
}

DoubleArray _build_direct_gamma_offset_full(const std::vector<LayerSpec>& layers,
                                            std::span<const double> x_nm) {
    // Γ-valley conduction offset of Al(x)Ga(1-x)As against GaAs: 0.79 x on the direct side
    // of the crossover, continued along the quadratic 1.155 x + 0.37 x^2 beyond it.
    auto dec_direct = [](double x) { return 0.79 * x; };
    auto dec_gamma_raw = [](double x) { return 1.155 * x + 0.37 * x * x; };
    constexpr double kCrossover = 0.45;
    const auto [names, compositions] = _material_x_profile(layers, x_nm);
    DoubleArray offset(x_nm.size(), 0.0);
    for (std::size_t i = 0; i < offset.size(); ++i) {
        const double x = compositions[i];
        // Other materials, and nodes without a finite composition, keep an offset of zero.
        if (names[i] != "AlGaAs" || !std::isfinite(x)) continue;
        // Only the rise of the quadratic beyond the crossover is added, so the two branches meet
        // at 0.45 without a jump. At x = 0.5 this gives 0.3555 + (0.67 - 0.594675) = 0.430825 eV.
        offset[i] = x <= kCrossover
                        ? dec_direct(x)
                        : dec_direct(kCrossover) + (dec_gamma_raw(x) - dec_gamma_raw(kCrossover));
    }
    return offset;
}

// ---------------------------------------------------------------------------------------
// Channel solve

double _log1pexp(double x) {
    // Beyond 50 the missing term is below exp(-50), lost in double rounding, and skipping exp
    // keeps large arguments from overflowing. Below -50 the logarithm equals exp(x) to the same
    // accuracy.
    if (x > 50.0) return x;
    if (x < -50.0) return std::exp(x);
    return std::log1p(std::exp(x));
}

SchrodingerChannelResult _solve_channel(const ChannelSolveInput& in) {
    const std::span<const double> x = in.x_nm_region;
    const std::size_t n = x.size();
    if (n < 3) throw ValueError("Schrodinger region too small (need at least 3 points).");
    const double step_nm = x[1] - x[0];
    if (step_nm * kNmToM <= 0.0) throw ValueError("Invalid region grid spacing.");
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Written as a negated comparison so that a NaN depth is refused too.
        if (!(std::fabs((x[i + 1] - x[i]) - step_nm) <= kUniformStepTol_nm)) {
            throw ValueError(
                "Non-uniform Schr region grid spacing detected; resampling not yet "
                "implemented.");
        }
    }
    const std::string label_lower = lower_ascii(in.label);
    const std::span<const double> pot = in.potential_eV_region;
    const std::span<const double> mass = in.mass_m0_region;
    for (double m : mass) {
        if (!(m > 0.0) || !std::isfinite(m)) {
            throw ValueError("Effective mass of the " + label_lower +
                             " channel must be positive and finite in the Schrödinger region.");
        }
    }

    // Box integration of -(hbar^2/2) d/dx[(1/m) dpsi/dx] + V psi with the inverse mass
    // averaged to the half points; psi = 0 at both region ends.
    const double delta = step_nm * kNmToM;
    const double p = hbar * hbar / (2.0 * delta * delta);
    std::vector<double> w_half(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Entry i lies between nodes i and i + 1. Averaging inverse masses there gives both
        // neighbouring rows the same coupling, which keeps the matrix symmetric.
        w_half[i] = 0.5 * (1.0 / (mass[i] * m0) + 1.0 / (mass[i + 1] * m0));
    }
    // The end nodes are fixed at zero and drop out, so unknown k is node k + 1. With at least
    // three nodes there is at least one unknown, and the size of `off` cannot wrap below zero.
    const std::size_t k_unknowns = n - 2;
    std::vector<double> diag(k_unknowns);
    std::vector<double> off(k_unknowns - 1);
    for (std::size_t k = 0; k < k_unknowns; ++k) {
        const std::size_t i = k + 1;
        diag[k] = pot[i] * q + p * (w_half[i - 1] + w_half[i]);
        if (k + 1 < k_unknowns) off[k] = -p * w_half[i];
    }
    const auto n_eff = static_cast<lapack_int>(std::min<std::int64_t>(
        std::max<std::int64_t>(1, in.n_eigs), static_cast<std::int64_t>(k_unknowns)));
    // A level must lie below both ends to be confined, so the lower one decides. Ends at 0.3 and
    // 0.2 eV over a minimum of 0 give a barrier of 0.2 eV.
    const double u_barrier = nan_min(pot[0], pot[n - 1]);
    const double u_min = array_min(pot);
    // For other band kinds the potential is read as hole energy, with its sign opposite to the
    // band energy. The minima and the level search are then the same for both kinds, and only the
    // reported energies are turned back.
    const bool conduction = in.band_kind == "conduction";

    SchrodingerChannelResult r{.key = in.key,
                               .label = in.label,
                               .band_kind = in.band_kind,
                               .band_label = in.band_label,
                               .reference_label = in.reference_label};
    r.band_profile_eV_region.assign(in.band_profile_eV_region.begin(),
                                    in.band_profile_eV_region.end());
    r.reference_abs_eV =
        conduction ? array_min(in.band_profile_eV_region) : array_max(in.band_profile_eV_region);
    r.barrier_eV = u_barrier - u_min;
    r.psi.cols = n;
    // Levels ascend and only those below the lower region end are kept, so of the lowest
    // n_eff eigenpairs only as many are computed as the inertia count puts below it; the two
    // can differ only for a level within rounding of the margin itself.
    const lapack_int below = eigenvalues_below(diag, off, (u_barrier - kBoundMargin_eV) * q);
    std::vector<double> eig_J;
    std::vector<double> vectors;
    // With a count of zero the call is skipped, as an index range from 1 to 0 is not valid; both
    // arrays stay empty and the loop below does nothing.
    if (below > 0) eigenpairs_by_index(diag, off, 1, std::min(n_eff, below), eig_J, vectors);
    for (std::size_t k = 0; k < eig_J.size(); ++k) {
        const double e_eV = eig_J[k] / q;
        if (!(e_eV < u_barrier - kBoundMargin_eV)) break;
        const std::size_t row0 = r.psi.values.size();
        // The new row is filled with zeros and the copy below writes only its inner nodes, so the
        // wave function stays zero at both region ends.
        r.psi.values.resize(row0 + n, 0.0);
        double sum_sq = 0.0;
        for (std::size_t j = 0; j < k_unknowns; ++j) {
            const double v = vectors[k * k_unknowns + j];
            r.psi.values[row0 + j + 1] = v;
            sum_sq += v * v;
        }
        // LAPACK returns vectors of unit length. Dividing by this norm makes the sum of psi^2
        // times the step in metres equal 1, which the density below relies on.
        const double norm = std::sqrt(sum_sq * delta);
        if (norm > 0.0) {
            for (std::size_t j = 0; j < n; ++j) r.psi.values[row0 + j] /= norm;
        }
        ++r.psi.rows;
        const double e_abs = conduction ? e_eV : -e_eV;
        r.E_levels_abs_eV.push_back(e_abs);
        // Both kinds report a level as a positive distance into the band from its extremum. A
        // valence level solved at 1.50 eV is -1.50 eV absolute, and against a band maximum of
        // -1.45 eV it is reported as 0.05 eV.
        r.E_levels_eV.push_back(conduction ? e_abs - r.reference_abs_eV
                                           : r.reference_abs_eV - e_abs);
    }

    r.warnings.assign(in.global_warnings.begin(), in.global_warnings.end());
    if (r.psi.rows == 0) {
        r.warnings.push_back("No bound " + label_lower +
                             " states found in the specified Schrödinger region.");
    }
    // Leaves the density fields unset, which differs from a requested density that came out zero.
    if (!in.compute_density) return r;

    DoubleArray density(n, 0.0);
    // One entry per bound level, in the order of the energies; a level skipped below keeps its
    // zero, so the indices still match.
    DoubleArray by_level(r.psi.rows, 0.0);
    const double vt = kB * in.T_K / q;
    if (!(vt > 0.0) || !std::isfinite(vt)) {
        r.warnings.push_back("Invalid temperature for " + label_lower + " sheet-density estimate.");
    } else {
        // 2-D density of states of one subband times the Fermi-Dirac integral of order 0.
        const double dos_per_kg = kB * in.T_K / (std::numbers::pi * hbar * hbar);
        for (std::size_t lvl = 0; lvl < r.psi.rows; ++lvl) {
            const std::span<const double> psi = r.psi.row(lvl);
            double s = 0.0;
            double mass_sum = 0.0;
            double g_sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                // The share of the level's probability at this node, used as the weight for mass
                // and multiplier. A state that reaches into the barrier thus takes on part of the
                // barrier's mass.
                const double a = psi[i] * psi[i] * delta;
                s += a;
                mass_sum += mass[i] * a;
                g_sum +=
                    (in.density_multiplier_region ? (*in.density_multiplier_region)[i] : 1.0) * a;
            }
            if (s <= 0.0) continue;
            const double m_eff = mass_sum / s * m0;
            const double g_eff = g_sum / s;
            if (!std::isfinite(m_eff) || m_eff <= 0.0 || !std::isfinite(g_eff) || g_eff <= 0.0) {
                continue;
            }
            const double e_abs = r.E_levels_abs_eV[lvl];
            // Positive when the level is on the filled side of the Fermi level: below it for
            // electrons, above it for holes. An electron level 0.05 eV below it at 300 K gives
            // about 1.93, and a logarithm of about 2.07.
            const double eta = conduction ? (in.Ef_eV - e_abs) / vt : (e_abs - in.Ef_eV) / vt;
            // Sheet density in m^-2, with spin already in the density of states. A mass of 0.067,
            // a multiplier of 1 and the logarithm 2.07 give about 1.5e16 m^-2.
            const double n_j = g_eff * m_eff * dos_per_kg * _log1pexp(eta);
            if (!std::isfinite(n_j) || n_j < 0.0) continue;
            by_level[lvl] = n_j;
            // Spreads the sheet density over depth by psi^2, which is per metre, giving m^-3.
            // Summed over the nodes times the step, it returns `n_j`.
            for (std::size_t i = 0; i < n; ++i) density[i] += n_j * psi[i] * psi[i];
        }
    }
    double sheet = 0.0;
    for (double v : by_level) sheet += v;
    // Also stored after an invalid temperature, as zeros beside the warning, so a caller that
    // asked for a density finds the fields set.
    r.density_m3_region = std::move(density);
    r.sheet_density_m2 = sheet;
    r.sheet_density_by_level_m2 = std::move(by_level);
    return r;
}

}  // namespace laminode
