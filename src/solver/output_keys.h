// The keys of a solver output map, each spelled once. The solver writes the node arrays and
// the run record; the orchestration adds the field, the temperature, the bound states, the
// quantum feedback and the contact-bias record. The texts are those of the saved outputs and
// the Python results, so they never change.
//
// Energies named `_eV` lie on the band-diagram scale (relative to the bulk Fermi level);
// `_abs_eV` ones on the solver's own scale.
#pragma once

#include <string_view>

namespace laminode::out_key {

// Node arrays: depth, potential and band edges.
inline constexpr std::string_view x_nm = "x_nm";
inline constexpr std::string_view phi_V = "phi_V";
inline constexpr std::string_view Ec_eV = "Ec_eV";
inline constexpr std::string_view Ev_eV = "Ev_eV";
inline constexpr std::string_view Ei_eV = "Ei_eV";
inline constexpr std::string_view Fn_eV = "Fn_eV";
inline constexpr std::string_view Fp_eV = "Fp_eV";
inline constexpr std::string_view Ec_abs_eV = "Ec_abs_eV";
inline constexpr std::string_view Ev_abs_eV = "Ev_abs_eV";
inline constexpr std::string_view Ei_abs_eV = "Ei_abs_eV";
inline constexpr std::string_view Fn_abs_eV = "Fn_abs_eV";
inline constexpr std::string_view Fp_abs_eV = "Fp_abs_eV";
inline constexpr std::string_view Efield_Vpcm = "Efield_Vpcm";

// Fermi level: on the band-diagram scale (0), on the solver scale, and the shift between them.
inline constexpr std::string_view Ef_eV = "Ef_eV";
inline constexpr std::string_view Ef_abs_eV = "Ef_abs_eV";
inline constexpr std::string_view Ef_shift_eV = "Ef_shift_eV";

// Node arrays: carriers, dopants and material values.
inline constexpr std::string_view n_m3 = "n_m3";
inline constexpr std::string_view p_m3 = "p_m3";
inline constexpr std::string_view ni_m3 = "ni_m3";
inline constexpr std::string_view Nc_m3 = "Nc_m3";
inline constexpr std::string_view Nv_m3 = "Nv_m3";
inline constexpr std::string_view ND_m3 = "ND_m3";
inline constexpr std::string_view NA_m3 = "NA_m3";
// Ionised dopants, only with incomplete ionisation.
inline constexpr std::string_view ND_ionized_m3 = "ND_ionized_m3";
inline constexpr std::string_view NA_ionized_m3 = "NA_ionized_m3";
inline constexpr std::string_view Eg_eV = "Eg_eV";
inline constexpr std::string_view dEg_bgn_eV = "dEg_bgn_eV";
inline constexpr std::string_view eps_r = "eps_r";
inline constexpr std::string_view dec_eV = "dec_eV";
inline constexpr std::string_view me_m0 = "me_m0";
inline constexpr std::string_view valley_degeneracy = "valley_degeneracy";
inline constexpr std::string_view mu_n_cm2Vs = "mu_n_cm2Vs";
inline constexpr std::string_view mu_p_cm2Vs = "mu_p_cm2Vs";
inline constexpr std::string_view is_insulator = "is_insulator";
inline constexpr std::string_view external_charge_Cpm3 = "external_charge_Cpm3";

// The run record.
inline constexpr std::string_view iterations = "iterations";
inline constexpr std::string_view max_iter = "max_iter";
inline constexpr std::string_view converged = "converged";
inline constexpr std::string_view residual_max = "residual_max";
inline constexpr std::string_view neutral_bracket_failed = "neutral_bracket_failed";
inline constexpr std::string_view phi0_V = "phi0_V";
inline constexpr std::string_view phiL_V = "phiL_V";
inline constexpr std::string_view substrate_reservoir = "substrate_reservoir";
inline constexpr std::string_view temperature_K = "temperature_K";
inline constexpr std::string_view T_K = "T_K";  // read as the temperature when present
inline constexpr std::string_view polarization_sheets = "polarization_sheets";
inline constexpr std::string_view polarization_warnings = "polarization_warnings";
inline constexpr std::string_view gradient_warnings = "gradient_warnings";
inline constexpr std::string_view bgn_warnings = "bgn_warnings";

// Photoresponse arrays, drawn when an output has them: the dark solution's bands and the
// generation rate.
inline constexpr std::string_view dark_Ec_eV = "dark_Ec_eV";
inline constexpr std::string_view dark_Ev_eV = "dark_Ev_eV";
inline constexpr std::string_view dark_Ei_eV = "dark_Ei_eV";
inline constexpr std::string_view dark_Ef_eV = "dark_Ef_eV";
inline constexpr std::string_view G_cm3ps = "G_cm3ps";

// Bound states and the quantum feedback.
inline constexpr std::string_view schrodinger = "schrodinger";
inline constexpr std::string_view schrodinger_error = "schrodinger_error";
inline constexpr std::string_view schrodinger_density_omitted = "schrodinger_density_omitted";
inline constexpr std::string_view schrodinger_density_omitted_reason =
    "schrodinger_density_omitted_reason";
inline constexpr std::string_view quantum_feedback = "quantum_feedback";
inline constexpr std::string_view quantum_feedback_charge_Cpm3 = "quantum_feedback_charge_Cpm3";

// The contact-bias record.
inline constexpr std::string_view contact_mode = "contact_mode";
inline constexpr std::string_view contact_layer_top_index = "contact_layer_top_index";
inline constexpr std::string_view contact_layer_bottom_index = "contact_layer_bottom_index";
inline constexpr std::string_view V_top_V = "V_top_V";
inline constexpr std::string_view V_bottom_V = "V_bottom_V";
inline constexpr std::string_view contact_voltage_convention = "contact_voltage_convention";
inline constexpr std::string_view contact_top_role = "contact_top_role";
inline constexpr std::string_view contact_bottom_role = "contact_bottom_role";
inline constexpr std::string_view Fn_contact_eV = "Fn_contact_eV";
inline constexpr std::string_view Fp_contact_eV = "Fp_contact_eV";
inline constexpr std::string_view contact_warnings = "contact_warnings";

}  // namespace laminode::out_key
