/*
 * Keeps the state of one command-line run: the materials path, the output folder and the list of
 * files written. The materials path and the folder are worked out on first use and cached, so
 * later calls return the same path without checking again. Failures while reading input or
 * preparing the folder are rethrown as BadInput with the path in the message. Result files pass
 * through record_output, and that list decides whether discard_empty_output may take back a folder
 * this run made.
 */
#include "cli/runner.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>

#include "common/errors.h"
#include "common/parallel_map.h"
#include "common/pyformat.h"
#include "common/file_io.h"
#include "model/materials_file.h"
#include "model/materials_location.h"

namespace laminode::cli {
namespace {

namespace fs = std::filesystem;

// The message of a reader's error, with the file in front unless it names it already.
std::string naming(const fs::path& path, const std::exception& e) {
    // A message "bad layer" for a.pjson becomes "a.pjson: bad layer"; one that already contains
    // the path is returned unchanged, so the name is not printed twice.
    const std::string message = e.what();
    if (message.find(path.string()) != std::string::npos) return message;
    return path.string() + ": " + message;
}

}  // namespace

// Not subject to the quiet option, unlike Runner::notice and Runner::warning.
void error(std::string_view message) { std::cerr << PROGRAM << ": " << message << std::endl; }

bool Runner::wants(std::string_view format) const {
    if (options_.formats.empty()) return true;
    for (const std::string& f : options_.formats)
        if (f == format) return true;
    return false;
}

// Throws on the first format that is not in `writes`, and lists the ones that are. With `writes`
// of csv and png, asking for json gives "--format json: sweep writes csv, png".
void Runner::require_formats(std::initializer_list<std::string_view> writes,
                             std::string_view command, bool takes_words) const {
    if (!takes_words && !options_.after_separator.empty())
        throw BadInput(std::string(command) + " takes no words after --");
    for (const std::string& asked : options_.formats) {
        bool known = false;
        for (std::string_view w : writes) known = known || asked == w;
        if (known) continue;
        std::string list;
        for (std::string_view w : writes) list += (list.empty() ? "" : ", ") + std::string(w);
        throw BadInput("--format " + asked + ": " + std::string(command) + " writes " + list);
    }
}

// The loaded database is not kept here; loading it proves that the file can be read. The path is
// cached only after that succeeds, so a failed call leaves materials_ empty.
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

// Notices are printed before the problem is checked, so the user sees them even when the document
// is then refused.
DocumentRun Runner::document_run(const fs::path& path) {
    const UIStructureDoc doc = read_document(path);
    DocumentRun run = build_document_run(doc, {.materials_path = materials_file().string()});
    for (const RunMessage& m : run.notices) notice(m.title, m.text);
    if (run.problem)
        throw BadInput(path.string() + ": " + run.problem->title + ": " + run.problem->text);
    return run;
}

// output_ is set only after the folder exists, is a folder and has accepted a probe file. A
// failure on the way leaves it empty, and the next call starts over.
const fs::path& Runner::output_folder() {
    if (output_) return *output_;
    const fs::path folder = expand_user(options_.output);
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        // Only the missing part of the path is the run's to take back.
        fs::path first_missing = folder;
        // Climbs while the parent is missing too. For out/a/b with only out present it stops at
        // out/a. The has_parent_path test ends the climb for a relative path, and the comparison
        // with the parent ends it at the root.
        while (first_missing.has_parent_path() && first_missing.parent_path() != first_missing &&
               !fs::exists(first_missing.parent_path(), ec))
            first_missing = first_missing.parent_path();
        fs::create_directories(folder, ec);
        if (!ec) created_ = first_missing;
    }
    if (ec) throw BadInput("output folder " + folder.string() + ": " + ec.message());
    if (!fs::is_directory(folder, ec))
        throw BadInput("output folder " + folder.string() + ": not a folder");
    // A file made and removed again: permissions alone do not tell (root passes them, a
    // read-only file system does not).
    std::string probe = (folder / ".laminode-run-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        // errno is saved first because the cleanup on the next line makes system calls that may
        // overwrite it.
        const int err = errno;
        discard_empty_output();
        throw BadInput("output folder " + folder.string() + ": " +
                       std::generic_category().message(err));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    output_ = folder;
    return *output_;
}

// Does nothing unless this run made the folder and no file has been recorded. For out/a/b with
// created_ at out/a it removes b, then a, and stops there, leaving out alone. The first folder
// that cannot be removed, for example because it is not empty, ends the loop.
void Runner::discard_empty_output() {
    if (!created_ || !written_.empty()) return;
    std::error_code ec;
    // remove() takes only empty folders, innermost first.
    for (fs::path p = expand_user(options_.output); !p.empty(); p = p.parent_path()) {
        if (!fs::remove(p, ec) || p == *created_) break;
    }
    created_.reset();
}

void Runner::write_output(const std::string& name, std::string_view text) {
    const fs::path path = output_folder() / name;
    // Recorded only after the write returns, so a write that throws is neither listed nor counted
    // as output.
    write_file_atomically(path, text);
    record_output(path);
}

void Runner::write_outputs(const std::vector<std::pair<std::string, std::string>>& files) {
    // Resolved before any thread starts, because output_folder() changes members without a lock.
    // The writers use only this reference and their own entries.
    const fs::path& folder = output_folder();
    // One slot per file, so each writer stores its exception without locking. An exception that
    // left a thread function would end the whole program.
    std::vector<std::exception_ptr> errors(files.size());
    {
        // The jthreads join when this inner block ends. The errors are therefore read only after
        // the last writer has finished.
        std::vector<std::jthread> writers;
        for (std::size_t i = 0; i < files.size(); ++i) {
            writers.emplace_back([&folder, &files, &errors, i] {
                try {
                    write_file_atomically(folder / files[i].first, files[i].second);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            });
        }
    }
    // The files that succeeded are recorded before anything is thrown, so a partial failure still
    // lists them and keeps their folder.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!errors[i]) record_output(folder / files[i].first);
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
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

void add_threads_option(CLI::App& command, std::optional<std::string>& threads) {
    command
        .add_option("-j,--threads", threads,
                    "Worker threads (default: one per processor, " +
                        std::to_string(machine_thread_count()) + " here; 1 solves one point at "
                        "a time)")
        ->type_name("N");
}

// An absent option stays nullopt, which leaves the choice of the count to the solver. A word that
// is no integer and a count that thread_count_problem objects to both end as BadInput.
std::optional<std::int64_t> checked_threads(const std::optional<std::string>& threads) {
    if (!threads) return std::nullopt;
    std::int64_t count = 0;
    try {
        count = parse_int(*threads);
    } catch (const std::exception&) {
        // Read here rather than by the parser, which would take a count beyond 64 bits for
        // the largest one.
        throw BadInput("--threads: " + repr_string(*threads) + " is no thread count; give a " +
                       "whole number between 1 and " + std::to_string(MAX_WORKER_THREADS));
    }
    if (const auto problem = thread_count_problem(count)) throw BadInput("--threads: " + *problem);
    return count;
}

}  // namespace laminode::cli
