// Material records: the parameter-key spellings they answer to, the composition curves of
// alloys, and the immutable records of binary compounds, insulators and ternary alloys.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/material_parameters.h"

namespace laminode {

// ---------------------------------------------------------------------------------------
// Parameter keys

// Further spellings -> canonical key, 19 rows, matched as written.
extern const std::array<std::pair<std::string_view, std::string_view>, 19> EXTRA_ALIASES;

// The canonical key of a canonical, short descriptor or alias spelling (surrounding blanks
// ignored); an unrecognised key comes back exactly as passed.
std::string _canon_key(std::string_view key);

// ---------------------------------------------------------------------------------------
// Composition curves

// y = a0 + a1*x + a2*x^2 on [xmin, xmax].
struct QuadraticSegment {
    double xmin = 0.0;
    double xmax = 0.0;
    double a0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator==(const QuadraticSegment&) const = default;
};

// A parameter curve over the composition range, segments kept in the order given. x is
// clamped to [0, 1] (NaN passes); the first segment containing x within 1e-12 answers;
// otherwise the first segment extrapolates below its start and the last one everywhere else.
// A curve without segments throws IndexError when called.
struct PiecewiseQuadratic {
    std::vector<QuadraticSegment> segments;

    double operator()(double x) const;
    // Zero at every composition: each segment's coefficients are zero (an empty curve too,
    // which gives no value at all).
    bool is_zero() const;
    bool operator==(const PiecewiseQuadratic&) const = default;
};

// ---------------------------------------------------------------------------------------
// Material records

// What every reader of material data holds: a name, a family and the parameter lookup.
class MaterialLike {
  public:
    virtual ~MaterialLike() = default;
    virtual const std::string& name() const = 0;
    virtual const std::string& family() const = 0;
    // The parameter named by `key` (any spelling _canon_key knows) at composition `x`.
    virtual double get(std::string_view key, std::optional<double> x = std::nullopt) const = 0;
    // The same, or none wherever get() raises: a parameter the record does not give, a key or
    // text field that holds no number, a curve asked for without a composition. For the
    // lookups that take a missing parameter as an answer; nothing is thrown.
    virtual std::optional<double> find(std::string_view key,
                                       std::optional<double> x = std::nullopt) const = 0;
};

// The fields of a binary compound or insulator besides its name and family: the rows of
// LAMINODE_BINARY_PARAMETERS, required ones as numbers, optional ones as optional numbers.
struct BinaryParams {
    std::string comment;
    bool is_insulator = false;
#define LAMINODE_BINARY_FIELD(field, presence, short_key, meaning) \
    BinaryFieldType<ParamPresence::presence> field{};
    LAMINODE_BINARY_PARAMETERS(LAMINODE_BINARY_FIELD)
#undef LAMINODE_BINARY_FIELD

    bool operator==(const BinaryParams&) const = default;
};

// A binary compound or insulator: fixed parameters, independent of composition.
class BinaryMaterial final : public MaterialLike, public BinaryParams {
  public:
    BinaryMaterial(std::string name, std::string family, BinaryParams params = {});

    const std::string& name() const override { return name_; }
    const std::string& family() const override { return family_; }
    // The field named by the canonical key; the composition is ignored. An absent optional
    // parameter is a TypeError, a name that is no field an AttributeError; is_insulator
    // answers 1.0 or 0.0.
    double get(std::string_view key, std::optional<double> x = std::nullopt) const override;
    std::optional<double> find(std::string_view key,
                               std::optional<double> x = std::nullopt) const override;

    const BinaryParams& params() const { return *this; }
    // A copy with a different band gap.
    BinaryMaterial with_gap(double Eg_eV) const;

    bool operator==(const BinaryMaterial& other) const;

  private:
    std::string name_;
    std::string family_;
};

using CurveMap = std::map<std::string, std::shared_ptr<const PiecewiseQuadratic>, std::less<>>;

// The fields of a ternary alloy besides its name and family: the curves and the rows of
// LAMINODE_TERNARY_CONSTANTS.
struct TernaryParams {
    std::string comment;
    CurveMap curves;      // canonical key -> curve
    CurveMap raw_curves;  // short descriptor key -> the same curve objects
#define LAMINODE_TERNARY_FIELD(field, place, meaning) \
    TernaryFieldType<ConstantPlace::place> field{};
    LAMINODE_TERNARY_CONSTANTS(LAMINODE_TERNARY_FIELD)
#undef LAMINODE_TERNARY_FIELD
};

// A ternary alloy: parameters as curves of the composition x, plus doping and band-gap
// narrowing constants that do not depend on it.
class TernaryMaterial final : public MaterialLike, public TernaryParams {
  public:
    TernaryMaterial(std::string name, std::string family, TernaryParams params = {});

    const std::string& name() const override { return name_; }
    const std::string& family() const override { return family_; }
    // Composition-free keys answer whatever x is; every other key needs x (ValueError) and a
    // curve (KeyError).
    double get(std::string_view key, std::optional<double> x = std::nullopt) const override;
    std::optional<double> find(std::string_view key,
                               std::optional<double> x = std::nullopt) const override;

    const TernaryParams& params() const { return *this; }
    // The curve get() evaluates for `key`, or nullptr for a composition-free key or a curve
    // the record does not give.
    const PiecewiseQuadratic* curve(std::string_view key) const;

    // Field by field, curves by value.
    bool operator==(const TernaryMaterial& other) const;

  private:
    std::string name_;
    std::string family_;
};

// True only for a binary record whose is_insulator field is set.
bool is_insulator(const MaterialLike& material);

// A record's numeric parameters at composition `x` as a listing shows them, keys canonical:
// for a binary its fields in declaration order (the optional ones only when set; `x` plays no
// part); for an alloy its curves at `x` in canonical-key order (any other curve after them),
// then the composition-free densities and the band-gap-narrowing constants that are set.
// ValueError for an alloy without a composition.
std::vector<std::pair<std::string, double>> material_parameters(const MaterialLike& material,
                                                                std::optional<double> x);

}  // namespace laminode
