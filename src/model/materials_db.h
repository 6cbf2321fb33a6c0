// The materials database: immutable material records (binary compounds and insulators with
// fixed parameters, ternary alloys with parameters as curves of the composition x), the
// parameter-key spellings they answer to, the reader of the "laminode-materials" JSON file,
// and the choice of which copy of that file is read (factory copy beside the executable or
// the editable per-user copy), with the per-user copy's creation and backup.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace laminode {

// ---------------------------------------------------------------------------------------
// Parameter keys

// The 21 canonical parameter keys, in record declaration order.
extern const std::array<std::string_view, 21> _CANONICAL_KEYS;
// Short descriptor key -> canonical key, 17 rows in table order.
extern const std::array<std::pair<std::string_view, std::string_view>, 17> _SHORT_TO_CANON;
// Further spellings -> canonical key, 19 rows, matched as written.
extern const std::array<std::pair<std::string_view, std::string_view>, 19> _EXTRA_ALIASES;
// The six optional binary parameters.
extern const std::array<std::string_view, 6> _OPTIONAL_BINARY_PARAMS;
// The parameters every binary entry must carry: the numeric fields of BinaryMaterial in
// declaration order, without the optional ones.
extern const std::array<std::string_view, 21> _BINARY_PARAMS;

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
};

// The fields of a binary compound or insulator besides its name and family. Units: eV for
// energies, free-electron masses for masses, cm^-3 for densities, cm^2/Vs for mobilities.
struct BinaryParams {
    std::string comment;
    bool is_insulator = false;
    double Eg_eV = 0.0;   // band gap at 300 K
    double dec_eV = 0.0;  // conduction-band edge on the file's common energy scale
    double eps_r = 0.0;
    double me = 0.0;      // electron effective mass (density of states of one valley)
    double val = 0.0;     // conduction-band valley degeneracy
    double mh = 0.0;      // heavy-hole effective mass
    double mlh = 0.0;     // light-hole effective mass
    double Ed_eV = 0.0;   // donor binding energy
    double Ea_eV = 0.0;   // acceptor binding energy
    double Edd_eV = 0.0;  // deep donor level
    double Eda_eV = 0.0;  // deep acceptor level
    double ND_cm3 = 0.0;  // default donor density
    double NA_cm3 = 0.0;  // default acceptor density
    double Ndd_cm3 = 0.0;
    double Nda_cm3 = 0.0;
    double mu_e = 0.0;
    double mu_h = 0.0;
    double tau_e = 0.0;  // s
    double tau_h = 0.0;  // s
    double pol = 0.0;
    double abs_ = 0.0;
    std::optional<double> Ed_ref_cm3;      // donor reference density of partial ionisation
    std::optional<double> Ea_ref_cm3;      // acceptor reference density of partial ionisation
    std::optional<double> ioniz_c;         // ionisation blend exponent
    std::optional<double> bgn_N0_cm3;      // band-gap narrowing onset density
    std::optional<double> bgn_A_eV;        // band-gap narrowing slope per decade
    std::optional<double> bgn_dEg_max_eV;  // band-gap narrowing cap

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

    const BinaryParams& params() const { return *this; }
    // A copy with a different band gap.
    BinaryMaterial with_gap(double Eg_eV) const;

    bool operator==(const BinaryMaterial& other) const;

  private:
    std::string name_;
    std::string family_;
};

using CurveMap = std::map<std::string, std::shared_ptr<const PiecewiseQuadratic>, std::less<>>;

// The fields of a ternary alloy besides its name and family.
struct TernaryParams {
    std::string comment;
    double ND_cm3 = 0.0;  // default donor density
    double NA_cm3 = 0.0;  // default acceptor density
    double Ndd_cm3 = 0.0;
    double Nda_cm3 = 0.0;
    CurveMap curves;      // canonical key -> curve
    CurveMap raw_curves;  // short descriptor key -> the same curve objects
    std::optional<double> bgn_N0_cm3;
    std::optional<double> bgn_A_eV;
    std::optional<double> bgn_dEg_max_eV;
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

    const TernaryParams& params() const { return *this; }

    // Field by field, curves by value.
    bool operator==(const TernaryMaterial& other) const;

  private:
    std::string name_;
    std::string family_;
};

// True only for a binary record whose is_insulator field is set.
bool is_insulator(const MaterialLike& material);

// ---------------------------------------------------------------------------------------
// The database

using NameAliases = std::vector<std::pair<std::string, std::string>>;

// Legacy material name -> current name, one level.
extern const NameAliases _NAME_ALIASES;

// Name-keyed material records in file order. Lookup, get and membership resolve the legacy
// names of `aliases()` one level; listing, iteration and size show stored names only.
class _MaterialDB {
  public:
    using Record = std::shared_ptr<const MaterialLike>;
    using Entry = std::pair<std::string, Record>;
    using const_iterator = std::vector<Entry>::const_iterator;

    _MaterialDB() = default;

    bool contains(std::string_view name) const;
    // KeyError carrying the name when neither stored nor an alias of a stored name.
    const MaterialLike& at(std::string_view name) const;
    const MaterialLike& operator[](std::string_view name) const { return at(name); }
    // The record, or `fallback` when the name does not resolve.
    const MaterialLike* get(std::string_view name, const MaterialLike* fallback = nullptr) const;

    // Stores a record; a name already present keeps its position. No alias is applied.
    void set(std::string_view name, Record record);
    bool erase(std::string_view name);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::vector<std::string> names() const;

    const NameAliases& aliases() const { return *aliases_; }
    // The alias table is referred to, not copied; it must outlive the database.
    void set_aliases(const NameAliases& aliases) { aliases_ = &aliases; }

  private:
    const Entry* find_stored(std::string_view name) const;
    const Entry* resolve(std::string_view name) const;

    static const NameAliases kNoAliases;
    std::vector<Entry> entries_;
    const NameAliases* aliases_ = &kNoAliases;
};

// ---------------------------------------------------------------------------------------
// The materials file

inline constexpr std::string_view FORMAT = "laminode-materials";
inline constexpr std::string_view MATERIALS_FILENAME = "materials.json";
inline constexpr std::string_view APP_DIR_NAME = "Laminode";

// Ties the binary gaps of GaAs and SIGaAs to the AlGaAs gap curve at x = 0, so a graded
// AlGaAs layer meets GaAs without an artificial offset.
void _apply_material_consistency_overrides(_MaterialDB& mats);

// Reads the materials file that `path` reaches (see _resolve_resource_path). Failures: the
// file system's errors; ValueError naming the file for text that is not UTF-8 or not JSON
// and for a wrong "format"; "<name>: missing binary parameters [...]" and "<name>: unknown
// material type ..."; KeyError, TypeError, IndexError or ValueError naming the file and the
// place for other malformed members.
// The file is read on every call, but its parse is reused while the file holds the same
// bytes, so repeated solves share one immutable database.
std::shared_ptr<const _MaterialDB> load_materials_database(const std::string& path);

// ---------------------------------------------------------------------------------------
// Which file is read, the per-user copy and the revision

// True in the installed application (a marker file beside the installed executable, or a
// build configured with LAMINODE_PACKAGED); false when run from the build tree.
bool is_frozen();
// The per-user folder: $APPDATA when set and not empty, else $XDG_DATA_HOME or
// ~/.local/share, joined with "Laminode". Nothing is created.
std::filesystem::path user_materials_dir();
std::filesystem::path user_materials_path();
// `requested` placed in each folder that may hold the factory copy, in order: the running
// executable's folder, the folder of argument 0, the delivered data folder of the tree the
// program was built from (the executable's folder again when installed).
std::vector<std::filesystem::path> _bundled_candidates(const std::filesystem::path& requested);
// The delivered data folder of the source tree the program was built from, where a run
// from the build tree finds what an installation keeps beside the executable.
std::filesystem::path development_data_folder();
// The first candidate holding "materials.json", else the bare relative name.
std::filesystem::path bundled_materials_path();
// The file the reader opens for `path`.
std::filesystem::path _resolve_resource_path(const std::filesystem::path& path);
// The file's integer "revision" (the factory copy without a path); 0 on any problem.
std::int64_t materials_revision(const std::optional<std::filesystem::path>& path = std::nullopt);

struct SeedOptions {
    bool overwrite = false;
};
struct SeedResult {
    std::filesystem::path path;
    std::string action;  // "created", "replaced" or "kept"
};
// Creates the per-user copy from the factory copy, or replaces it (keeping the previous
// content as "materials.json.bak") with overwrite. An earlier backup that differs from the
// copy being backed up is kept as "materials.json.bak.N", N the first free number. Copies keep permissions and file times.
// FileNotFoundError "bundled materials database not found: <path>" without a factory copy.
SeedResult seed_user_materials(const SeedOptions& options = {});

// Test seams: force the installed-application answer, or the candidate folders of the
// factory copy; std::nullopt restores the real probe.
void _override_frozen(std::optional<bool> frozen);
void _override_bundled_folders(std::optional<std::vector<std::filesystem::path>> folders);

}  // namespace laminode
