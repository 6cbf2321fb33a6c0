#include "solver/band_gap.h"

namespace laminode {

// Varshni (alpha eV/K, beta K) of the binaries and of the two InP-matched alloys, which are
// found by name only and never interpolated. The AlAs and GaP pairs describe their indirect
// gaps; from 4 to 400 K they shift the 300 K gap within 8 meV of the X-valley fits of
// Vurgaftman, Meyer and Ram-Mohan, J. Appl. Phys. 89, 5815 (2001).
const std::map<std::string, VarshniCoefficients, std::less<>> VARSHNI_AB = {
    {"GaAs", {0.0005405, 204.0}},  // Blakemore, J. Appl. Phys. 53, R123 (1982)
    {"AlAs", {0.000811, 572.0}},
    // InAs, InP: Levinshtein, Rumyantsev and Shur, Handbook Series on Semiconductor
    // Parameters, vol. 1 (World Scientific, 1996)
    {"InAs", {0.000276, 83.0}},
    {"InP", {0.00049, 327.0}},
    {"GaP", {0.00061, 460.0}},
    {"Si", {0.000473, 636.0}},  // Thurmond, J. Electrochem. Soc. 122, 1133 (1975)
    // The binaries' pairs interpolated linearly at In0.53Ga0.47As and In0.52Al0.48As.
    {"InGaAs_InP", {0.000400315, 139.87}},
    {"InAlAs_InP", {0.0005328, 317.72}},
};

const std::map<std::string, std::string, std::less<>> VARSHNI_ALIAS = {
    {"SIGaAs", "GaAs"},
    {"SIInP", "InP"},
    {"PGaN", "GaN"},
};

namespace {

std::optional<VarshniCoefficients> row(std::string_view name) {
    const auto it = VARSHNI_AB.find(name);
    if (it == VARSHNI_AB.end()) return std::nullopt;
    return it->second;
}

VarshniCoefficients mix(std::string_view end0, std::string_view end1, double x) {
    const VarshniCoefficients a = *row(end0), b = *row(end1);
    return {(1.0 - x) * a.alpha_eV_perK + x * b.alpha_eV_perK, (1.0 - x) * a.beta_K + x * b.beta_K};
}

}  // namespace

std::optional<VarshniCoefficients> _varshni_ab(std::string_view material_name,
                                               std::optional<double> x) {
    std::string_view name = material_name;
    if (const auto it = VARSHNI_ALIAS.find(name); it != VARSHNI_ALIAS.end()) name = it->second;
    if (!x) return row(name);
    if (name == "AlGaAs") return mix("GaAs", "AlAs", *x);
    if (name == "InGaAs") return mix("GaAs", "InAs", *x);
    return std::nullopt;
}

double _eg_varshni_from_ref(double Eg_ref_eV, double T_K, const VarshniShift& k) {
    const double a = k.alpha_eV_perK, b = k.beta_K, T = T_K, Tref = k.Tref_K;
    const double Eg0 = Eg_ref_eV + a * Tref * Tref / (Tref + b);
    return Eg0 - a * T * T / (T + b);
}

}  // namespace laminode
