// The JSON reader and writer, and the materials file loader on whatever the reader accepts.
// Only the program's own error kinds may come out; anything else ends the run.
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "fuzz_support.h"
#include "model/materials_db.h"

using namespace laminode;

namespace {

// Every parameter of every record, at a composition taken from the input.
void read_every_parameter(const MaterialDB& db, double x) {
    const auto read = [x](const MaterialLike& record, std::string_view key) {
        try {
            (void)record.get(key, x);
        } catch (const Error&) {
        }
    };
    for (const auto& [name, record] : db) {
        for (const std::string_view key : BINARY_PARAMS) read(*record, key);
        for (const std::string_view key : OPTIONAL_BINARY_PARAMS) read(*record, key);
        for (const auto& [short_key, canonical] : SHORT_TO_CANON) read(*record, short_key);
        (void)is_insulator(*record);
        if (!db.contains(name)) fuzz::broken("a listed name is not a member");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);

    // What the reader accepts, the writer writes, and its text reads back to the same text.
    try {
        const std::string once = dump_json(parse_json(text));
        if (dump_json(parse_json(once)) != once) fuzz::broken("JSON text does not round-trip");
    } catch (const Error&) {
    }

    const std::string path = fuzz::input_file(text, "materials.json").string();
    try {
        const auto db = load_materials_database(path);
        read_every_parameter(*db, size ? (data[0] % 101) / 100.0 : 0.0);
    } catch (const Error&) {
    }
    (void)materials_revision(path);
    return 0;
}
