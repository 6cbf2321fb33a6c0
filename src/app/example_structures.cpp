/*
 * Finds the folder of example structures and turns it into a labelled, sorted tree. The search
 * builds candidate paths in order of preference and takes the first that is a directory;
 * list_examples then walks the folder, calling itself for sub-folders. File system queries on
 * entries and folders use the error_code overloads, so an unreadable place counts as absent or
 * empty instead of throwing. Labels are derived from names alone and never from file contents.
 */
#include "app/example_structures.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <system_error>

#include "common/file_io.h"
#include "model/materials_db.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// Keys must be lower case, because example_label lowers each word before the lookup; a key with a
// capital would never match.
const std::map<std::string, std::string>& special_words() {
    static const std::map<std::string, std::string> words = {
        {"2d", "2D"},         {"cv", "CV"},     {"dx", "DX"},       {"gaas", "GaAs"},
        {"gan", "GaN"},       {"gap", "GaP"},   {"hf", "HF"},       {"ingaas", "InGaAs"},
        {"algaas", "AlGaAs"}, {"mis", "MIS"},   {"mos", "MOS"},     {"qw", "QW"},
        {"si", "Si"},         {"sio2", "SiO2"}, {"algan", "AlGaN"}, {"hemt", "HEMT"},
    };
    return words;
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which plain char can give for bytes outside ASCII.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The suffix test is case-sensitive, so "a.PJSON" is not listed. A link to a regular file counts,
// since the type query follows links.
bool is_example_file(const fs::directory_entry& entry) {
    std::error_code ec;
    const std::string name = entry.path().filename().string();
    return name.size() >= 6 && name.ends_with(".pjson") && entry.is_regular_file(ec);
}

// The folder's entries in listing order; none when it cannot be read.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error while advancing ends the loop and keeps the entries read so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(*it);
    return out;
}

bool holds_examples(const fs::path& folder) {
    const auto entries = entries_of(folder);
    return std::any_of(entries.begin(), entries.end(), is_example_file);
}

}  // namespace

const std::vector<ExampleCategory>& example_categories() {
    static const std::vector<ExampleCategory> categories = {
        {"Semiconductor devices", "semiconductor_devices"},
        {"C-V devices", "cv_devices"},
        {"Quantum devices", "quantum_devices"},
    };
    return categories;
}

std::string example_label(const fs::path& path) {
    // "gaas_mos-test.pjson" has the stem "gaas_mos-test", becomes "gaas mos test" and ends as
    // "GaAs MOS Test".
    std::string stem = path.stem().string();
    std::replace(stem.begin(), stem.end(), '_', ' ');
    std::replace(stem.begin(), stem.end(), '-', ' ');
    std::istringstream words(stem);
    std::string word, label;
    while (words >> word) {
        const std::string key = lower(word);
        std::string shown;
        if (const auto special = special_words().find(key); special != special_words().end()) {
            shown = special->second;
        } else {
            shown = key;
            // Extraction with >> never yields an empty word, so the first character exists.
            shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
        }
        if (!label.empty()) label += ' ';
        label += shown;
    }
    return label;
}

std::vector<fs::path> structures_dir_candidates(const fs::path& executable,
                                                const fs::path& module_folder,
                                                const fs::path& working_folder) {
    std::vector<fs::path> out;
    if (!executable.empty()) {
        const fs::path exe_dir = normalise_path(executable).parent_path();
        // For "/X/A.app/Contents/MacOS/a" this adds "/X/A.app/Contents/Resources/structures" ahead
        // of the folder beside the executable.
        if (exe_dir.filename() == "MacOS" && exe_dir.parent_path().filename() == "Contents")
            out.push_back(exe_dir.parent_path() / "Resources" / "structures");
        out.push_back(exe_dir / "structures");
    }
    out.push_back(normalise_path(module_folder) / "structures");
    out.push_back(working_folder / "structures");
    return out;
}

fs::path bundled_structures_dir(const fs::path& executable, const fs::path& module_folder,
                                const fs::path& working_folder) {
    for (const fs::path& candidate :
         structures_dir_candidates(executable, module_folder, working_folder))
        if (is_dir(candidate)) return candidate;
    // This path need not exist; list_examples gives an empty listing for it.
    return normalise_path(module_folder) / "structures";
}

fs::path bundled_structures_dir() {
    // If the working folder cannot be determined, cwd stays empty and the last candidate is the
    // relative path "structures".
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return bundled_structures_dir(executable_path(), development_data_folder(), cwd);
}

ExampleFolder list_examples(const fs::path& folder) {
    ExampleFolder out{example_label(folder), folder, {}, {}};
    std::vector<fs::directory_entry> subfolders;
    for (const fs::directory_entry& entry : entries_of(folder)) {
        std::error_code ec;
        if (is_example_file(entry))
            out.files.push_back({example_label(entry.path()), entry.path()});
        else if (entry.is_directory(ec))
            subfolders.push_back(entry);
    }
    // Sorted by the label shown, not the file name. "a_b.pjson" and "a-b.pjson" share the label "A
    // B", and the stable sort leaves such ties in listing order.
    std::stable_sort(
        out.files.begin(), out.files.end(),
        [](const ExampleFile& a, const ExampleFile& b) { return lower(a.label) < lower(b.label); });
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const fs::directory_entry& a, const fs::directory_entry& b) {
                         return lower(a.path().filename().string()) <
                                lower(b.path().filename().string());
                     });
    // Only files directly inside count, so a sub-folder whose examples all lie deeper is left out
    // together with everything below it.
    for (const fs::directory_entry& sub : subfolders)
        if (holds_examples(sub.path())) out.folders.push_back(list_examples(sub.path()));
    return out;
}

}  // namespace laminode
