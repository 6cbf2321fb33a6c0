/*
 * Gives any exception a kind name and renders it as one line of text. describe builds on
 * error_type_name, which asks the program's own errors for their name and matches standard ones by
 * dynamic type, derived classes included.
 */
#include "common/errors.h"

#include <new>
#include <typeinfo>

#include "common/pyformat.h"

namespace laminode {

KeyError key_error(std::string_view key) { return KeyError(repr_string(key)); }

std::string_view error_type_name(const std::exception& e) noexcept {
    if (auto* ours = dynamic_cast<const Error*>(&e)) return ours->type_name();
    if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
    if (dynamic_cast<const std::domain_error*>(&e)) return "ValueError";
    if (dynamic_cast<const std::length_error*>(&e)) return "ValueError";
    if (dynamic_cast<const std::overflow_error*>(&e)) return "OverflowError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const std::bad_cast*>(&e)) return "TypeError";
    // Whatever matched nothing above ends here, a plain std::runtime_error for one.
    return "Exception";
}

std::string describe(const std::exception& e) {
    std::string out(error_type_name(e));
    out += ": ";
    out += e.what();
    return out;
}

}  // namespace laminode
