// "materials": the materials of the materials file in use, one per line, or one material's
// record as the file holds it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "cli/runner.h"
#include "common/file_io.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "model/structure_grammar.h"

namespace laminode::cli {
namespace {

// A missing member or one that is not a string reads as empty text, so an incomplete entry gives a
// blank cell in the list.
std::string text_member(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty name asks for the list, any other for one record. Both go to standard output and no
// result file is written.
int materials(Runner& runner, const std::string& name) {
    runner.require_formats({}, "materials");
    const std::string path = runner.materials_file().string();
    // The file loaded as a database above, so its entries are records with names.
    const Json file = parse_json(read_file_bytes(path));
    // Refers into `file`, which must live as long as the entries are read.
    const Json& entries = file.at("materials");
    if (name.empty()) {
        // The widths need a pass of their own before the first line can be printed: with "GaAs"
        // and "AlGaAs" the name column is 6 wide and "GaAs" gets two blanks.
        std::size_t name_width = 0;
        std::size_t type_width = 0;
        for (const Json& entry : entries) {
            name_width = std::max(name_width, text_member(entry, "name").size());
            type_width = std::max(type_width, text_member(entry, "type").size());
        }
        for (const Json& entry : entries) {
            std::string name_cell = text_member(entry, "name");
            std::string type_cell = text_member(entry, "type");
            // Only ever pads: the width is the largest size found, so no name is cut.
            name_cell.resize(name_width, ' ');
            type_cell.resize(type_width, ' ');
            std::cout << name_cell << "  " << type_cell << "  " << text_member(entry, "description")
                      << "\n";
        }
        std::cout.flush();
        return EXIT_OK;
    }
    const std::shared_ptr<const MaterialAliasMap> alias = _material_alias_map(path);
    // Has no value when the name matches nothing; the loop then finds no entry and the refusal
    // below is reached.
    const std::optional<std::string> canonical = normalise_material_name(name, *alias);
    for (const Json& entry : entries) {
        // Compared with the name as the entry spells it, since the user's spelling was already
        // resolved above.
        if (canonical && text_member(entry, "name") == *canonical) {
            std::cout << dump_json(entry, {.indent = 2, .ensure_ascii = false}) << std::endl;
            return EXIT_OK;
        }
    }
    throw BadInput(unknown_material_text(name, *alias));
}

}  // namespace

// `name` is filled by the parser after this returns, so the command shares its ownership.
Command add_materials_command(CLI::App& app, Runner& runner) {
    auto name = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand(
        "materials", "List the materials of the materials file, or show one material's record");
    sub->footer(
        "Without a name: one line per material (name, kind, description) on standard\n"
        "output. With one: its record as the materials file holds it, as JSON.\n\n"
        "Example: laminode-run materials AlGaAs");
    // Not required: left out, the name stays empty, which materials() takes as the request for the
    // list.
    sub->add_option("name", *name, "A material's name, in any spelling the table takes")
        ->type_name("NAME");
    // Lets the shared options, such as -m, stand after the subcommand.
    sub->fallthrough();
    return {sub, [&runner, name] { return materials(runner, *name); }};
}

}  // namespace laminode::cli
