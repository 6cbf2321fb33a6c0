// The materials file from Python: the names it holds and one record's parameters.
#include <pybind11/stl.h>

#include "model/materials_db.h"
#include "model/structure_grammar.h"
#include "python/python_support.h"

namespace laminode::python {
namespace {

// The record of a name as the structure table reads it: any letter case and spacing, and the
// aliases the table knows. KeyError, with the window's text, for a name it does not know.
std::pair<std::string, std::shared_ptr<const MaterialDB>> find_material(
    const std::string& materials_path, const std::string& name) {
    std::shared_ptr<const MaterialDB> db = load_materials_database(materials_path);
    const auto alias = material_alias_map_of(db);
    const auto canonical = normalise_material_name(name, *alias);
    if (!canonical || !db->contains(*canonical))
        throw py::key_error(unknown_material_text(name, *alias));
    return {*canonical, std::move(db)};
}

py::dict material_record(const std::string& materials_path, const std::string& name,
                         std::optional<double> x) {
    const auto [canonical, db] = find_material(materials_path, name);
    const MaterialLike& record = db->at(canonical);
    py::dict parameters;
    for (const auto& [key, value] : material_parameters(record, x)) parameters[py::str(key)] = value;
    std::string comment;
    if (const auto* binary = dynamic_cast<const BinaryMaterial*>(&record)) comment = binary->comment;
    if (const auto* alloy = dynamic_cast<const TernaryMaterial*>(&record)) comment = alloy->comment;
    py::dict out;
    out["name"] = canonical;
    out["family"] = record.family();
    out["comment"] = comment;
    out["is_alloy"] = dynamic_cast<const TernaryMaterial*>(&record) != nullptr;
    out["is_insulator"] = is_insulator(record);
    out["parameters"] = std::move(parameters);
    return out;
}

}  // namespace

void bind_materials(py::module_& m) {
    m.def("default_materials_path", [] { return default_materials_path().string(); });
    m.def("examples_folder", [] { return examples_folder().string(); });
    m.def("material_names", [](const std::string& materials_path) {
        return load_materials_database(materials_path)->names();
    });
    m.def("material_record", &material_record);
}

}  // namespace laminode::python
