/*
 * Reads the text a user types into a structure table: plain numbers, graded cells such as "a / b
 * ln", material names and repeat blocks. The number readers hand problems back as values, while
 * the gradient and repeat functions throw ValueError. Names are matched through an alias map from
 * a reduced spelling to the database's own name; that map is cached for the latest database load
 * and shared between threads under a mutex. Repeat blocks are expanded in two passes, the first
 * checking structure and size so that the second can copy rows without further checks.
 */
#include "model/structure_grammar.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <utility>

#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

// Whole-text comparison of an ASCII word in any letter case.
bool equals_ignoring_case(std::string_view s, std::string_view word) { return lower(s) == word; }

std::string in_quotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// Differs from the cell readers in throwing, which lets _parse_gradient_text abandon the whole
// expression at the first bad number.
double gradient_number(std::string_view text) {
    if (const auto value = parse_decimal(text)) return *value;
    throw ValueError(in_quotes(text) + " is not a number");
}

// Extra spellings a user types, applied when the database knows the name they point to.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kExtraMaterialAliases = {{
    {"gaas", "GaAs"},
    {"sigaas", "SIGaAs"},
    {"algaas", "AlGaAs"},
    {"ingaas", "InGaAs"},
    {"inp", "InP"},
    {"siinp", "SIInP"},
    {"sio2", "SiO2"},
    {"gan", "GaN"},
    {"algan", "AlGaN"},
    {"ingan", "InGaN"},
    {"pgan", "PGaN"},
    {"si", "Si"},
}};

// Holding `db` as a shared pointer keeps that load alive, so its address cannot be reused by a
// later database and a pointer comparison is enough to recognise it.
struct AliasCache {
    std::shared_ptr<const MaterialDB> db;  // the load the map was built from
    std::shared_ptr<const MaterialAliasMap> map;
};

// Shared by every thread that reads a table, so it is only touched under its lock.
std::mutex& alias_cache_mutex() {
    // A function-local static is initialised once even when several threads arrive first together.
    static std::mutex m;
    return m;
}

AliasCache& alias_cache() {
    static AliasCache cache;
    return cache;
}

// Caps at one above the limit, not at the limit, so that "too many" remains distinguishable from
// "exactly the maximum" however much is added afterwards.
std::size_t saturated(std::size_t value) { return std::min(value, MAX_EXPANDED_LAYERS + 1); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Numbers

NumberReading read_cell_number(std::string_view text, int row, std::string_view field,
                               bool required) {
    // Table rows are counted from 0 in the code and from 1 in messages, so row 2 is reported as
    // "Row 3". A blank optional cell gives neither a value nor a problem, which callers must tell
    // apart from a number.
    const std::string_view s = strip(text);
    const std::string prefix = "Row " + std::to_string(row + 1) + ": " + std::string(field);
    if (s.empty()) {
        if (!required) return {};
        return {std::nullopt, InputProblem{"Missing value", prefix + " not entered."}};
    }
    if (const auto value = parse_decimal(s)) return {value, std::nullopt};
    return {std::nullopt,
            InputProblem{"Bad value", prefix + " must be a number (got " + in_quotes(s) + ")."}};
}

// For blank text the default is tried first, so a field with a default never reports a missing
// value, even when it is required. A default does not replace text that fails to parse; that is
// still a problem.
NumberReading read_field_number(std::string_view text, std::string_view field, bool required,
                                std::optional<double> default_value) {
    const std::string_view s = strip(text);
    if (s.empty()) {
        if (default_value) return {default_value, std::nullopt};
        if (!required) return {};
        return {std::nullopt, InputProblem{"Missing value", std::string(field) + " not entered."}};
    }
    if (const auto value = parse_decimal(s)) return {value, std::nullopt};
    return {std::nullopt, InputProblem{"Bad value", std::string(field) + " must be a number (got " +
                                                        in_quotes(s) + ")."}};
}

// ---------------------------------------------------------------------------------------
// Graded cells

GradedValue _parse_gradient_text(std::optional<std::string_view> txt,
                                 std::string_view default_mode) {
    // For "1e17 / 1e18 ln" the result is {1e18, 1e17, "ln"}: the number after the slash comes
    // first and the leading one second. A single number such as "5" gives {5, absent, absent}.
    // Absent text is treated like blank text and throws.
    const std::string_view s = strip(txt.value_or(""));
    if (s.empty()) throw ValueError("Empty value");
    const auto no_match = [&]() {
        return ValueError("Could not parse gradient expression " + in_quotes(txt.value_or("")));
    };
    const auto skip_spaces = [&](std::size_t pos) {
        while (const std::size_t n = space_length(s, pos)) pos += n;
        return pos;
    };
    // A run of characters up to white space (and up to "/" unless `slash_allowed`); greedy,
    // which is the only way the expression "a(\s*/\s*b)?(\s+(lin|ln))?\s*$" can match.
    const auto word_end = [&](std::size_t pos, bool slash_allowed) {
        while (pos < s.size() && space_length(s, pos) == 0 && (slash_allowed || s[pos] != '/'))
            ++pos;
        return pos;
    };

    // The first word stops at a slash, so "1/2" splits without blanks around the slash. Text that
    // starts with a slash leaves this word empty and is refused.
    const std::size_t a_end = word_end(0, false);
    if (a_end == 0) throw no_match();
    const std::string_view a = s.substr(0, a_end);
    std::size_t pos = a_end;
    std::optional<std::string_view> b;
    if (const std::size_t slash = skip_spaces(a_end); slash < s.size() && s[slash] == '/') {
        const std::size_t b_start = skip_spaces(slash + 1);
        // The second word may contain slashes, so "1/2/3" yields "2/3" here, which then fails as a
        // number instead of as a malformed expression.
        const std::size_t b_end = word_end(b_start, true);
        if (b_end == b_start) throw no_match();
        b = s.substr(b_start, b_end - b_start);
        pos = b_end;
    }
    std::optional<std::string> mode_word;
    if (pos < s.size()) {
        // What is left after at least one blank must be the mode word: the text is trimmed.
        const std::size_t word_start = skip_spaces(pos);
        if (word_start == pos) throw no_match();
        const std::string_view rest = s.substr(word_start);
        if (!equals_ignoring_case(rest, "lin") && !equals_ignoring_case(rest, "ln"))
            throw no_match();
        mode_word = lower(rest);
    }

    const double a_value = gradient_number(a);
    // A mode word after a single number is accepted if it is spelled correctly and then dropped:
    // "5 ln" means the same as "5".
    if (!b) return {a_value, std::nullopt, std::nullopt};
    const double b_value = gradient_number(*b);
    const std::string mode = mode_word.value_or(std::string(default_mode));
    // A typed mode word has already been checked, so this guards the caller's `default_mode`,
    // which is compared in exact lower case and only when a second number makes it matter.
    if (mode != "lin" && mode != "ln")
        throw ValueError("Gradient mode must be 'lin' or 'ln' (got " + in_quotes(mode) + ")");
    if (mode == "ln" && (a_value <= 0.0 || b_value <= 0.0))
        throw ValueError("Log gradient requires positive start and end values");
    return {b_value, a_value, mode};
}

// ---------------------------------------------------------------------------------------
// Material names and notes

std::string material_lookup_key(std::string_view name) {
    // White space is removed everywhere, not just at the ends, so "Al Ga As" and "algaas" share
    // the key "algaas". The map's keys and the typed names must both pass through here to meet.
    std::string key;
    for (std::size_t pos = 0; pos < name.size();) {
        if (const std::size_t n = space_length(name, pos)) {
            pos += n;
        } else {
            key += name[pos++];
        }
    }
    return lower(key);
}

MaterialAliasMap build_material_alias_map(const MaterialDB& db) {
    MaterialAliasMap map;
    for (const auto& [name, record] : db) map[material_lookup_key(name)] = name;
    // Applied after the database names so that a listed spelling decides the result when two names
    // reduce to the same key. The check for the target keeps the map from pointing at a material
    // the database lacks.
    for (const auto& [key, canonical] : kExtraMaterialAliases) {
        if (db.contains(canonical)) map[std::string(key)] = std::string(canonical);
    }
    return map;
}

// Only one map is cached, so alternating between two databases rebuilds it each time. The returned
// shared pointer keeps a caller's map valid after another thread replaces the cache entry.
std::shared_ptr<const MaterialAliasMap> material_alias_map_of(
    const std::shared_ptr<const MaterialDB>& db) {
    {
        const std::lock_guard lock(alias_cache_mutex());
        const AliasCache& cache = alias_cache();
        if (cache.db == db) return cache.map;
    }
    // Built outside the lock: another thread may build the same map meanwhile, which costs
    // time only.
    auto map = std::make_shared<const MaterialAliasMap>(build_material_alias_map(*db));
    const std::lock_guard lock(alias_cache_mutex());
    // Database and map are replaced together under the lock, so a reader cannot pair a new
    // database with an old map.
    alias_cache() = AliasCache{db, map};
    return map;
}

std::shared_ptr<const MaterialAliasMap> _material_alias_map(const std::string& materials_path) {
    return material_alias_map_of(load_materials_database(materials_path));
}

// Absent input and an unknown name give the same empty result; a caller that needs to tell them
// apart must test `raw` itself.
std::optional<std::string> normalise_material_name(std::optional<std::string_view> raw,
                                                   const MaterialAliasMap& alias) {
    if (!raw) return std::nullopt;
    const auto it = alias.find(material_lookup_key(*raw));
    if (it == alias.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> known_material_names(const MaterialAliasMap& alias) {
    // The set removes repeats, since several keys may lead to one name, and puts the names in
    // sorted order.
    std::set<std::string> names;
    for (const auto& [key, name] : alias) names.insert(name);
    return {names.begin(), names.end()};
}

std::string unknown_material_text(std::string_view typed, const MaterialAliasMap& alias) {
    std::string known;
    for (const std::string& name : known_material_names(alias)) {
        if (!known.empty()) known += ", ";
        known += name;
    }
    return "Material '" + std::string(typed) +
           "' not recognised.\nTip: check spelling/case. Known examples include: " + known;
}

std::optional<std::string> _material_model_note(std::string_view material,
                                                std::optional<double> alloy_fraction) {
    // The match is exact, so the name must already be normalised: "ingaas" would get no note.
    if (material != "InGaAs") return std::nullopt;
    std::string note = "Material note: generic 'InGaAs' is modelled as strained on GaAs.";
    if (alloy_fraction)
        note += " This row uses x=" + format_f(*alloy_fraction, 3) + " as the In fraction.";
    note +=
        " For lattice-matched In0.53Ga0.47As on InP, use the fixed material 'InGaAs_InP' "
        "instead of generic InGaAs at x=53%.";
    return note;
}

const std::string& _substrate_reference_note() {
    static const std::string note =
        "A plain 'substrate' row with no material is ignored. 'substrate: Material' is a "
        "semi-infinite rear reference reservoir: it sets the substrate-side bulk/contact "
        "reference, but it is not meshed and no spatial band bending is solved inside it. Add "
        "a finite material layer before the substrate row if substrate depletion or band "
        "bending matters. 'substrate: open' instead makes the rear a zero-field (floating) "
        "boundary -- for a free-standing or fully-screened back, and to match solvers that "
        "terminate at zero field; the reference then comes from the surface contact.";
    return note;
}

// ---------------------------------------------------------------------------------------
// Repeat blocks

std::optional<std::size_t> repeat_open_count(std::string_view material_text) {
    // "3*{" and " 3 * { " both give 3, while "*{" gives nothing because a count is required. "0*{"
    // gives a present 0, which is a valid opener, so callers must test for presence and not for a
    // non-zero count.
    const std::string_view s = strip(material_text);
    std::size_t pos = 0, count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        count = saturated(count * 10 + static_cast<std::size_t>(s[pos++] - '0'));
    if (pos == 0) return std::nullopt;
    const std::string_view rest = strip(s.substr(pos));
    if (rest.empty() || rest[0] != '*') return std::nullopt;
    if (strip(rest.substr(1)) != "{") return std::nullopt;
    return count;
}

bool is_repeat_close(std::string_view material_text) { return strip(material_text) == "}"; }

// The rows A, "2*{", B, "3*{", C, "}", "}" expand to A B C C C B C C C. In the first pass the
// inner block adds 3 rows to B's 1, the outer block doubles that to 8, and A makes 9. Rows with
// `layer` set are copied, and the others must be repeat markers.
std::vector<RowMap> expand_repeat_rows(const std::vector<RowMap>& rows) {
    // First pass: the structure and the length of the expansion (saturated), so that a
    // refusal comes before any copy is made.
    struct Block {
        std::size_t count;
        std::size_t rows = 0;  // expanded rows of the block's body so far
    };
    const ValueError unbalanced("Repeat markers not balanced (missing '}').");
    // The outermost entry stands for the table itself with a count of 1, so there is a block to
    // add to at top level. A closing marker that finds only this entry has no opener.
    std::vector<Block> open{{1}};
    std::vector<std::size_t> counts(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowMap& row = rows[i];
        if (row.layer) {
            open.back().rows = saturated(open.back().rows + 1);
        } else if (const auto count = repeat_open_count(row.material_text)) {
            counts[i] = *count;
            open.push_back({*count});
        } else if (is_repeat_close(row.material_text)) {
            if (open.size() == 1) throw unbalanced;
            const Block block = open.back();
            open.pop_back();
            // A closed block adds its multiplied length to the block around it, so nesting needs
            // no recursion. A count of 0 adds nothing, whatever the body holds.
            open.back().rows = saturated(open.back().rows + block.count * block.rows);
        } else {
            throw ValueError("Row " + std::to_string(row.table_row + 1) + ": " +
                             in_quotes(row.material_text) +
                             " is not a repeat opener; write a count, '*' and '{', e.g. '3*{'.");
        }
    }
    if (open.size() != 1) throw unbalanced;
    if (open.back().rows > MAX_EXPANDED_LAYERS)
        throw ValueError("The structure has more than " + std::to_string(MAX_EXPANDED_LAYERS) +
                         " layers once its repeat blocks are expanded.");

    // Second pass: rows inside a block of count 0 are never copied, so the result never holds
    // more rows than the expansion's final length.
    struct Pending {
        std::size_t count;
        std::size_t start;  // first result row of the block
    };
    std::vector<RowMap> out;
    // The first pass has bounded this length, so the result is allocated once and the copying
    // below does not move its elements.
    out.reserve(open.back().rows);
    std::vector<Pending> pending;
    std::size_t zero_depth = 0;  // open blocks with count 0 around the current row
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].layer) {
            if (zero_depth == 0) out.push_back(rows[i]);
        } else if (!is_repeat_close(rows[i].material_text)) {
            // The current result size marks where the body will begin. Inside a block of count 0
            // nothing is appended, so a nested block there has an empty body and its copy loop
            // does nothing.
            pending.push_back({counts[i], out.size()});
            if (counts[i] == 0) ++zero_depth;
        } else {
            const Pending block = pending.back();
            pending.pop_back();
            if (block.count == 0) {
                --zero_depth;
                continue;
            }
            // The end is fixed before copying because the result grows inside the loop. The body
            // is already present once, so a count of 3 appends two more copies; inner blocks have
            // closed earlier and are copied in expanded form.
            const std::size_t body_end = out.size();
            for (std::size_t copy = 1; copy < block.count; ++copy) {
                for (std::size_t r = block.start; r < body_end; ++r) out.push_back(out[r]);
            }
        }
    }
    return out;
}

}  // namespace laminode
