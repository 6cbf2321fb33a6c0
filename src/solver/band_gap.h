// Band gap versus temperature: the Varshni law Eg(T) = Eg(0) - alpha T^2 / (T + beta), with
// the solver's own coefficient table (independent of the materials file) and linear
// interpolation for the AlGaAs and InGaAs alloys.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace laminode {

struct VarshniCoefficients {
    double alpha_eV_perK;
    double beta_K;
    bool operator==(const VarshniCoefficients&) const = default;
};

// Material name -> (alpha, beta).
extern const std::map<std::string, VarshniCoefficients, std::less<>> VARSHNI_AB;
// Alternative material name -> key of VARSHNI_AB.
extern const std::map<std::string, std::string, std::less<>> VARSHNI_ALIAS;

// The coefficients of a material, interpolated in x for AlGaAs and InGaAs; absent when the
// table has none (a composition given for any other name yields none).
std::optional<VarshniCoefficients> _varshni_ab(std::string_view material_name,
                                               std::optional<double> x);

struct VarshniShift {
    double alpha_eV_perK;
    double beta_K;
    double Tref_K = 300.0;
};
// The gap at T_K, eV, from the gap Eg_ref_eV at the reference temperature.
double _eg_varshni_from_ref(double Eg_ref_eV, double T_K, const VarshniShift& k);

}  // namespace laminode
