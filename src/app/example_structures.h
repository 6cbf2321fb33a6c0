// The delivered example structures: where their folder is, how they are listed (categories,
// files, sub-folders) and the readable labels made from file and folder names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace laminode {

struct ExampleCategory {
    const char* title;   // menu title
    const char* folder;  // folder name inside the examples folder
};
// The categories in menu order.
const std::vector<ExampleCategory>& example_categories();

// The label of a file or folder: the last component without its last extension, "_" and "-"
// as blanks, split at runs of white space, each word its special spelling ("gaas" -> "GaAs",
// "2d" -> "2D", ...) or first letter upper case and the rest lower case, joined by blanks.
std::string example_label(const std::filesystem::path& path);

// Places that may hold the "structures" folder, in order: an application bundle's resources
// (executable in ".../Contents/MacOS"), beside the executable, the module folder, the working
// folder. An empty executable path gives no candidates of its own.
std::vector<std::filesystem::path> structures_dir_candidates(
    const std::filesystem::path& executable, const std::filesystem::path& module_folder,
    const std::filesystem::path& working_folder);
// The first candidate that is a folder; the module-folder candidate when none is.
std::filesystem::path bundled_structures_dir(const std::filesystem::path& executable,
                                             const std::filesystem::path& module_folder,
                                             const std::filesystem::path& working_folder);
// The same for the running program: its executable, the delivered data folder of the tree it
// was built from, and the working folder.
std::filesystem::path bundled_structures_dir();

struct ExampleFile {
    std::string label;
    std::filesystem::path path;
};
struct ExampleFolder {
    std::string label;
    std::filesystem::path path;
    std::vector<ExampleFile> files;      // by label, compared in lower case
    std::vector<ExampleFolder> folders;  // by name, compared in lower case
    bool empty() const { return files.empty() && folders.empty(); }
};
// The examples of `folder`: its "*.pjson" files, then its sub-folders that hold a "*.pjson"
// file directly, each listed the same way. A folder that cannot be read lists nothing.
ExampleFolder list_examples(const std::filesystem::path& folder);

}  // namespace laminode
