// The one declaration of the parameters a material record carries, and the key lists that
// follow from it. A new parameter is one row of LAMINODE_BINARY_PARAMETERS (and, for a
// composition-free alloy constant, of LAMINODE_TERNARY_CONSTANTS): the record fields, the
// canonical keys, the required and optional lists of the materials file, the short keys
// and the lookups by name are all derived from these rows.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace laminode {

// Whether a binary entry's "params" must carry the parameter. Required parameters are the
// canonical keys; an optional one that the file leaves out is absent in the record.
enum class ParamPresence { required, optional };

// X(field, presence, short key, meaning): the numeric fields of a binary record in
// declaration order. The field name is also the canonical key and the file's key; the short
// descriptor key ("" for none) is the compact spelling alloy curves may use. Units: eV for
// energies, free-electron masses for masses, cm^-3 for densities, cm^2/Vs for mobilities.
#define LAMINODE_BINARY_PARAMETERS(X)                                                     \
    X(Eg_eV, required, "eg", "band gap at 300 K")                                         \
    X(dec_eV, required, "dec", "conduction-band edge on the file's common energy scale")  \
    X(eps_r, required, "er", "relative permittivity")                                     \
    X(me, required, "me", "electron effective mass (density of states of one valley)")    \
    X(val, required, "val", "conduction-band valley degeneracy")                          \
    X(mh, required, "mh", "heavy-hole effective mass")                                    \
    X(mlh, required, "mlh", "light-hole effective mass")                                  \
    X(Ed_eV, required, "ed", "donor binding energy")                                      \
    X(Ea_eV, required, "ea", "acceptor binding energy")                                   \
    X(Edd_eV, required, "edd", "deep donor level")                                        \
    X(Eda_eV, required, "eda", "deep acceptor level")                                     \
    X(ND_cm3, required, "", "default donor density")                                      \
    X(NA_cm3, required, "", "default acceptor density")                                   \
    X(Ndd_cm3, required, "", "deep donor density")                                        \
    X(Nda_cm3, required, "", "deep acceptor density")                                     \
    X(mu_e, required, "emo", "electron mobility")                                         \
    X(mu_h, required, "hmo", "hole mobility")                                             \
    X(tau_e, required, "tn", "electron lifetime, s")                                      \
    X(tau_h, required, "tp", "hole lifetime, s")                                          \
    X(pol, required, "pol", "spontaneous polarisation, C/m^2")                            \
    X(abs_, required, "al", "absorption")                                                 \
    X(Ed_ref_cm3, optional, "", "donor reference density of partial ionisation")          \
    X(Ea_ref_cm3, optional, "", "acceptor reference density of partial ionisation")       \
    X(ioniz_c, optional, "", "ionisation blend exponent")                                 \
    X(bgn_N0_cm3, optional, "", "band-gap narrowing onset density")                       \
    X(bgn_A_eV, optional, "", "band-gap narrowing slope per decade")                      \
    X(bgn_dEg_max_eV, optional, "", "band-gap narrowing cap")                             \
    X(lattice_a_nm, optional, "", "in-plane lattice constant of a wurtzite material, nm") \
    X(e31_Cpm2, optional, "", "piezoelectric constant e31, C/m^2")                        \
    X(e33_Cpm2, optional, "", "piezoelectric constant e33, C/m^2")                        \
    X(C13_GPa, optional, "", "elastic constant C13, GPa")                                 \
    X(C33_GPa, optional, "", "elastic constant C33, GPa")

// Where an alloy keeps a constant that does not depend on the composition: inside the
// entry's "doping" object (a number, 0.0 when absent) or as a member of the entry itself
// (absent when the file leaves it out).
enum class ConstantPlace { doping, entry };

// X(field, place, meaning): the composition-free constants of a ternary record.
#define LAMINODE_TERNARY_CONSTANTS(X)                         \
    X(ND_cm3, doping, "default donor density")                \
    X(NA_cm3, doping, "default acceptor density")             \
    X(Ndd_cm3, doping, "deep donor density")                  \
    X(Nda_cm3, doping, "deep acceptor density")               \
    X(bgn_N0_cm3, entry, "band-gap narrowing onset density")  \
    X(bgn_A_eV, entry, "band-gap narrowing slope per decade") \
    X(bgn_dEg_max_eV, entry, "band-gap narrowing cap")

// The C++ type of a record field of that presence or place.
template <ParamPresence P>
using BinaryFieldType =
    std::conditional_t<P == ParamPresence::required, double, std::optional<double>>;
template <ConstantPlace P>
using TernaryFieldType =
    std::conditional_t<P == ConstantPlace::doping, double, std::optional<double>>;

// One row of the binary declaration, without the field itself.
struct BinaryParamRow {
    std::string_view key;
    ParamPresence presence;
    std::string_view short_key;
};

#define LAMINODE_BINARY_PARAM_ROW(field, presence, short_key, meaning) \
    BinaryParamRow{#field, ParamPresence::presence, short_key},
inline constexpr std::array kBinaryParamRows = {
    LAMINODE_BINARY_PARAMETERS(LAMINODE_BINARY_PARAM_ROW)};
#undef LAMINODE_BINARY_PARAM_ROW

namespace param_tables {

constexpr std::size_t count_with(ParamPresence presence) {
    std::size_t n = 0;
    for (const BinaryParamRow& r : kBinaryParamRows) n += r.presence == presence ? 1 : 0;
    return n;
}

template <ParamPresence P>
constexpr auto keys_with() {
    std::array<std::string_view, count_with(P)> out{};
    std::size_t n = 0;
    for (const BinaryParamRow& r : kBinaryParamRows)
        if (r.presence == P) out[n++] = r.key;
    return out;
}

constexpr std::size_t short_key_count() {
    std::size_t n = 0;
    for (const BinaryParamRow& r : kBinaryParamRows) n += r.short_key.empty() ? 0 : 1;
    return n;
}

constexpr auto short_keys() {
    std::array<std::pair<std::string_view, std::string_view>, short_key_count()> out{};
    std::size_t n = 0;
    for (const BinaryParamRow& r : kBinaryParamRows)
        if (!r.short_key.empty()) out[n++] = {r.short_key, r.key};
    return out;
}

}  // namespace param_tables

// The canonical parameter keys, in declaration order: the required parameters.
inline constexpr auto CANONICAL_KEYS = param_tables::keys_with<ParamPresence::required>();
// The parameters every binary entry must carry: the same names, as the file reader needs them.
inline constexpr auto BINARY_PARAMS = CANONICAL_KEYS;
// The optional binary parameters, in declaration order.
inline constexpr auto OPTIONAL_BINARY_PARAMS = param_tables::keys_with<ParamPresence::optional>();
// Short descriptor key -> canonical key, in declaration order.
inline constexpr auto SHORT_TO_CANON = param_tables::short_keys();

}  // namespace laminode
