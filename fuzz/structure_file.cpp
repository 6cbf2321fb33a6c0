// The structure file reader, and for every file it accepts a save and a reload: the saved
// text must read back to a document that saves to the very same text.
#include <cstdint>
#include <optional>
#include <string>

#include "app/structure_io.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "fuzz_support.h"

using namespace laminode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::input_file(fuzz::text_of(data, size), "input.pjson");
    std::optional<UIStructureDoc> doc;
    try {
        doc = load_structure(input);
    } catch (const Error&) {
        return 0;
    }
    // From here on nothing may fail: what was read can be written and read again.
    const auto saved = fuzz::scratch_dir() / "saved.pjson";
    save_structure(saved, *doc);
    const std::string first = read_file_bytes(saved);
    const UIStructureDoc again = load_structure(saved);
    if (again.table_rows != doc->table_rows) fuzz::broken("rows change in a save and reload");
    save_structure(saved, again);
    if (read_file_bytes(saved) != first) fuzz::broken("a reloaded document saves differently");
    return 0;
}
