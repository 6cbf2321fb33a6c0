/*
 * Converts a structure document to JSON text on disk and back. Saving goes from save_structure
 * through ui_to_dict to one complete text and then to the file; loading takes the bytes through
 * the UTF-8 check and the parser to ui_from_dict, which checks the tag, the version and the
 * sections before it reads rows and form. Rows become plain texts on the way in, while the form
 * stays the JSON it was. Nothing is shared between calls, and a failed check throws before a
 * document exists.
 */
#include "app/structure_io.h"

#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_read.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

// Written unchanged whatever the table holds; no reader uses it.
const char* const kColumns[] = {"material", "thickness_nm", "alloy_fraction", "Na_cm3",
                                "Nd_cm3",   "col5_unused",  "mu_p",           "mu_n"};

// Json keeps members in insertion order, so its own == would tell {"a":1,"b":2} from
// {"b":2,"a":1}. Looking members up by key at every level removes that difference.
bool json_equal(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        // With equal sizes and unique keys, finding each key of `a` in `b` also proves that `b`
        // has no extra one.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !json_equal(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!json_equal(a[i], b[i])) return false;
        return true;
    }
    // Scalars and mixed kinds end here: an object never equals a list, while the numbers 1 and 1.0
    // do compare equal.
    return a == b;
}

// The pointer leads into `object` and is valid only as long as that lives. A member that is
// present but null gives a pointer to a null value, not nullptr, so callers can tell it from an
// absent one.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// int(value) of a JSON value.
std::int64_t to_version_integer(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto v = value.get<std::uint64_t>();
            // The cast below would turn 9223372036854775808, one above INT64_MAX, into a negative
            // number, so it is refused first.
            if (v > static_cast<std::uint64_t>(INT64_MAX))
                throw OverflowError("version number too large");
            return static_cast<std::int64_t>(v);
        }
        case Json::value_t::number_float:
            return trunc_to_int(value.get<double>());
        case Json::value_t::boolean:
            // A version stored as true therefore counts as 1 and is accepted.
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::string:
            return parse_int(value.get_ref<const std::string&>());
        case Json::value_t::null:
            throw TypeError(
                "int() argument must be a string, a bytes-like object or a real number, not "
                "'NoneType'");
        default:
            throw TypeError(
                std::string("int() argument must be a string, a bytes-like object or a real "
                            "number, not '") +
                (value.is_array() ? "list" : "dict") + "'");
    }
}

// A cell as the table shows it: null as the empty text, everything else as Python's str().
std::string cell_text(const Json& cell) { return cell.is_null() ? "" : json_value_text(cell); }

}  // namespace

bool UIStructureDoc::operator==(const UIStructureDoc& other) const {
    return table_rows == other.table_rows && json_equal(form, other.form);
}

// Insertion order is file order here: format, version, then ui with its table before its form.
Json ui_to_dict(const UIStructureDoc& doc) {
    Json columns = Json::array();
    for (const char* c : kColumns) columns.push_back(c);
    Json table = Json::object();
    table["columns"] = std::move(columns);
    table["rows"] = doc.table_rows;
    Json ui = Json::object();
    ui["table"] = std::move(table);
    ui["form"] = doc.form;
    Json out = Json::object();
    out["format"] = std::string(structure_io::FORMAT);
    out["version"] = STRUCTURE_VERSION;
    out["ui"] = std::move(ui);
    return out;
}

// One bad row refuses the whole table. Row lengths are not compared with the columns: rows may be
// ragged or empty, and document_cells later cuts those that are too long.
std::vector<std::vector<std::string>> _ensure_list_of_str_rows(const Json& rows) {
    if (!rows.is_array()) throw ValueError("ui.table.rows must be a list");
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const Json& row : rows) {
        if (!row.is_array()) throw ValueError("each table row must be a list");
        std::vector<std::string> cells;
        cells.reserve(row.size());
        for (const Json& cell : row) cells.push_back(cell_text(cell));
        out.push_back(std::move(cells));
    }
    return out;
}

Json _ensure_form_dict(const Json& form) {
    if (!form.is_object()) throw ValueError("ui.form must be a dict");
    return form;
}

// The tag is tested first, so that a foreign JSON file is reported as such and not as a wrong
// version.
UIStructureDoc ui_from_dict(const Json& raw) {
    const Json* format = member(raw, "format");
    if (format == nullptr || !format->is_string() ||
        format->get_ref<const std::string&>() != structure_io::FORMAT)
        throw ValueError("Not a laminode-ui-structure file");

    const Json* version = member(raw, "version");
    // A file without a version reads as 0 and is refused with that number in the message.
    const std::int64_t v = version == nullptr ? 0 : to_version_integer(*version);
    if (v != STRUCTURE_VERSION)
        throw ValueError("Unsupported structure version: " + std::to_string(v));

    const Json* ui = member(raw, "ui");
    if (ui == nullptr || !ui->is_object()) throw ValueError("Missing 'ui' section");
    const Json* table = member(*ui, "table");
    if (table == nullptr || !table->is_object()) throw ValueError("Missing 'ui.table' section");

    const Json* rows = member(*table, "rows");
    // Absent rows mean an empty table and an absent form an empty object, but a null under either
    // key is present and so fails its check.
    auto table_rows = _ensure_list_of_str_rows(rows ? *rows : Json::array());
    const Json* form = member(*ui, "form");
    Json form_copy = _ensure_form_dict(form ? *form : Json::object());
    return UIStructureDoc(std::move(table_rows), std::move(form_copy));
}

// The full text exists before the file is touched, so a failing conversion cannot harm an earlier
// file.
void save_structure(const std::filesystem::path& path, const UIStructureDoc& doc) {
    const std::string text = dump_json(ui_to_dict(doc), {.indent = 2, .ensure_ascii = true});
    write_file_atomically(path, text);
}

UIStructureDoc load_structure(const std::filesystem::path& path) {
    const std::string bytes = read_regular_file(path, STRUCTURE_FILE_LIMIT);
    Json raw;
    // The failure box shows the message alone, so the reader's faults name the file.
    try {
        check_utf8(bytes);
        raw = parse_json(bytes);
    } catch (const ValueError& e) {
        throw ValueError(path.string() + ": " + e.what());
    }
    // Valid JSON such as [] parses without fault and is stopped here; from this point on messages
    // carry no path.
    if (!raw.is_object()) throw ValueError("Invalid structure file");
    return ui_from_dict(raw);
}

}  // namespace laminode
