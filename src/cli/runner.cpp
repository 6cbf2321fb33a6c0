#include "cli/runner.h"

#include <unistd.h>

#include <iostream>
#include <system_error>

#include "common/errors.h"
#include "common/file_io.h"
#include "model/materials_file.h"
#include "model/materials_location.h"

namespace laminode::cli {
namespace {

namespace fs = std::filesystem;

// The message of a reader's error, with the file in front unless it names it already.
std::string naming(const fs::path& path, const std::exception& e) {
    const std::string message = e.what();
    if (message.find(path.string()) != std::string::npos) return message;
    return path.string() + ": " + message;
}

}  // namespace

void error(std::string_view message) { std::cerr << PROGRAM << ": " << message << std::endl; }

bool Runner::wants(std::string_view format) const {
    if (options_.formats.empty()) return true;
    for (const std::string& f : options_.formats)
        if (f == format) return true;
    return false;
}

void Runner::require_formats(std::initializer_list<std::string_view> writes,
                             std::string_view command) const {
    for (const std::string& asked : options_.formats) {
        bool known = false;
        for (std::string_view w : writes) known = known || asked == w;
        if (known) continue;
        std::string list;
        for (std::string_view w : writes) list += (list.empty() ? "" : ", ") + std::string(w);
        throw BadInput("--format " + asked + ": " + std::string(command) + " writes " + list);
    }
}

const fs::path& Runner::materials_file() {
    if (materials_) return *materials_;
    const fs::path path = options_.materials
                              ? expand_user(*options_.materials)
                              : _resolve_resource_path(fs::path(std::string(MATERIALS_FILENAME)));
    try {
        load_materials_database(path.string());
    } catch (const std::exception& e) {
        throw BadInput("materials file: " + naming(path, e));
    }
    materials_ = path;
    return *materials_;
}

UIStructureDoc Runner::read_document(const fs::path& path) const {
    try {
        return load_structure(expand_user(path));
    } catch (const std::exception& e) {
        throw BadInput(naming(path, e));
    }
}

DocumentRun Runner::document_run(const fs::path& path) {
    const UIStructureDoc doc = read_document(path);
    DocumentRun run = build_document_run(doc, {.materials_path = materials_file().string()});
    for (const RunMessage& m : run.notices) notice(m.title, m.text);
    if (run.problem)
        throw BadInput(path.string() + ": " + run.problem->title + ": " + run.problem->text);
    return run;
}

const fs::path& Runner::output_folder() {
    if (output_) return *output_;
    const fs::path folder = expand_user(options_.output);
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder, ec);
    if (ec) throw BadInput("output folder " + folder.string() + ": " + ec.message());
    if (!fs::is_directory(folder, ec))
        throw BadInput("output folder " + folder.string() + ": not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        throw BadInput("output folder " + folder.string() + ": " +
                       std::generic_category().message(err));
    }
    output_ = folder;
    return *output_;
}

void Runner::write_output(const std::string& name, std::string_view text) {
    const fs::path path = output_folder() / name;
    write_file_atomically(path, text);
    record_output(path);
}

void Runner::record_output(const fs::path& path) {
    written_.push_back(path);
    std::cout << path.string() << std::endl;
}

void Runner::notice(std::string_view title, std::string_view text) const {
    if (options_.quiet) return;
    // A text of several lines starts on a line of its own.
    const char* gap = text.find('\n') == std::string_view::npos ? " " : "\n";
    std::cerr << PROGRAM << ": " << title << ":" << gap << text << std::endl;
}

void Runner::warning(std::string_view text) const {
    if (options_.quiet) return;
    std::cerr << PROGRAM << ": warning: " << text << std::endl;
}

}  // namespace laminode::cli
