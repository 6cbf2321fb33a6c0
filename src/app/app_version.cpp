/*
 * Produces the version, build and materials revision texts shown to users and written to the log.
 * Functions with a leading underscore work on the values handed to them, and their plain
 * counterparts supply VERSION or the real database reader and file paths. The revision is asked of
 * the database reader first and read from a JSON file when that throws. build_label and
 * materials_revision turn a failure into a fallback text, so callers need no error handling for
 * them.
 */
#include "app/app_version.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <optional>
#include <vector>

#include "app/feature_flags.h"
#include "common/json_read.h"
#include "model/materials_location.h"

// A build setting (CMake cache variable LAMINODE_COPYRIGHT_HOLDER).
#ifndef LAMINODE_COPYRIGHT_HOLDER
#error "LAMINODE_COPYRIGHT_HOLDER must be defined by the build"
#endif

namespace laminode::app_version {
namespace {

namespace fs = std::filesystem;

// Follows the Linux link to the running binary, so the result does not depend on the working
// directory. Gives nothing when the link cannot be read.
std::optional<fs::path> executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

// The first existing candidate decides, whatever its content.
std::string revision_from_files(const std::vector<fs::path>& candidates) {
    for (const auto& path : candidates) {
        std::error_code ec;
        // With the error code overload, a path that cannot be examined counts as absent and the
        // search goes on.
        if (!fs::exists(path, ec)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) return "?";
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // An exception from parsing leaves this function and becomes "?" in _materials_revision.
        const Json raw = parse_json(text);
        if (!raw.is_object()) return "?";
        const auto it = raw.find("revision");
        return it == raw.end() ? "?" : json_value_text(*it);
    }
    return "?";
}

// Letters and digits of any script count; without a UTF-8 locale every character beyond
// ASCII is taken for one.
bool is_version_char(unsigned cp) {
    // ASCII is tested by hand so that the answer is the same under every locale.
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
               cp == '.' || cp == '_' || cp == '-';
    try {
        // Built once, on the first character beyond ASCII. The constructor throws when the system
        // lacks this locale; the static then stays unset and the next such character tries again.
        static const std::locale utf8("C.UTF-8");
        return std::isalnum(static_cast<wchar_t>(cp), utf8);
    } catch (const std::runtime_error&) {
        return true;
    }
}

// Reads the character at i and moves i past it; i must be below s.size(). For "é", bytes C3 A9,
// the length is 2, the first byte leaves 3, and 3 * 64 + 0x29 gives 0xE9. A byte that cannot start
// a sequence counts as one character, so i advances on every call and the caller's loop ends.
unsigned decode_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t len = b0 < 0x80           ? 1
                            : (b0 >> 5) == 0x6  ? 2
                            : (b0 >> 4) == 0xE  ? 3
                            : (b0 >> 3) == 0x1E ? 4
                                                : 1;
    unsigned cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    // A sequence cut off by the end of the text must not carry i beyond it.
    i = std::min(i + len, s.size());
    return cp;
}

}  // namespace

const std::string_view COPYRIGHT_HOLDER = LAMINODE_COPYRIGHT_HOLDER;

std::string build_label() {
    try {
        return ENABLE_PHOTOCATHODE() ? "photocathode build" : "standard build";
    } catch (...) {
        // An error while reading the flag counts as the flag being off.
        return "standard build";
    }
}

std::string _materials_revision(const std::function<std::int64_t()>& database_revision,
                                const std::vector<std::filesystem::path>& file_candidates) {
    // Any exception from the reader leads on to the files; the integer it returns is used as it
    // is, zero and negative values included.
    try {
        return std::to_string(database_revision());
    } catch (...) {
    }
    try {
        return revision_from_files(file_candidates);
    } catch (...) {
        return "?";
    }
}

std::string materials_revision() {
    std::vector<fs::path> candidates;
    // Finding the working directory can throw. The candidates collected so far are then used, and
    // an empty list simply yields "?" if the reader fails too.
    try {
        candidates.push_back(fs::current_path() / MATERIALS_FILENAME);
        if (const auto dir = executable_dir()) candidates.push_back(*dir / MATERIALS_FILENAME);
    } catch (...) {
    }
    // The qualified name selects the database reader; unqualified, it would mean this function.
    return _materials_revision([] { return laminode::materials_revision(); }, candidates);
}

std::string version_string() {
    return "Version " + std::string(VERSION) + " (" + build_label() + ")";
}

std::string _numeric_version(std::string_view version) {
    // Cuts the pre-release and build suffixes. When the sign is absent, find gives npos and substr
    // keeps the whole text.
    version = version.substr(0, version.find('-'));
    version = version.substr(0, version.find('+'));
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // The comparison includes the end, so a trailing dot or an empty version yields one empty
    // piece, which is dropped; start then passes the end and the loop stops.
    while (start <= version.size()) {
        const std::size_t dot = std::min(version.find('.', start), version.size());
        const std::string_view piece = version.substr(start, dot - start);
        const bool digits =
            !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
        // Pieces that are not pure digits are skipped without a placeholder, so later ones move
        // up: "1.x.2.3.4" keeps 1, 2, 3, 4 and gives "1.2.3".
        if (digits) kept.push_back(piece);
        start = dot + 1;
    }
    if (kept.empty()) return "0";
    std::string out;
    for (std::size_t i = 0; i < kept.size() && i < 3; ++i) {
        if (i > 0) out += '.';
        out += kept[i];
    }
    return out;
}

std::string _artifact_suffix(std::string_view version) {
    std::string out;
    // Goes by whole characters, so a rejected multi-byte character becomes one underscore, not one
    // per byte.
    for (std::size_t i = 0; i < version.size();) {
        const std::size_t start = i;
        const unsigned cp = decode_utf8(version, i);
        if (is_version_char(cp))
            out += version.substr(start, i - start);
        else
            out += '_';
    }
    // Underscores at both ends are trimmed, whether they were substituted or already in the
    // version: "(1.0)" becomes "_1.0_" and then "1.0".
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return "unversioned";
    const auto last = out.find_last_not_of('_');
    return out.substr(first, last - first + 1);
}

std::string numeric_version() { return _numeric_version(VERSION); }

std::string artifact_suffix() { return _artifact_suffix(VERSION); }

}  // namespace laminode::app_version
