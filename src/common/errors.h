// The error kinds of the program. Where a failure is recorded as text, it reads
// "<type_name()>: <message>", the way the result records and status lines show it.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace laminode {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual std::string_view type_name() const noexcept { return "Exception"; }
};

#define LAMINODE_ERROR_KIND(Name, Base)                                             \
    class Name : public Base {                                                      \
    public:                                                                         \
        using Base::Base;                                                           \
        std::string_view type_name() const noexcept override { return #Name; }      \
    }

LAMINODE_ERROR_KIND(ValueError, Error);
LAMINODE_ERROR_KIND(KeyError, Error);
LAMINODE_ERROR_KIND(TypeError, Error);
LAMINODE_ERROR_KIND(AttributeError, Error);
LAMINODE_ERROR_KIND(IndexError, Error);
LAMINODE_ERROR_KIND(RuntimeError, Error);
LAMINODE_ERROR_KIND(OverflowError, Error);
LAMINODE_ERROR_KIND(ZeroDivisionError, Error);
LAMINODE_ERROR_KIND(OSError, Error);
LAMINODE_ERROR_KIND(FileNotFoundError, OSError);
LAMINODE_ERROR_KIND(PermissionError, OSError);
LAMINODE_ERROR_KIND(SweepError, ValueError);
LAMINODE_ERROR_KIND(SweepCancelled, Error);

#undef LAMINODE_ERROR_KIND

// A key error whose text is the quoted key, as a failed map lookup reads ("'mu_e'").
KeyError key_error(std::string_view key);

// The type name of any exception: ours by type_name(), the standard library's mapped onto
// the nearest kind (out_of_range -> IndexError, bad_alloc -> MemoryError, ...).
std::string_view error_type_name(const std::exception& e) noexcept;

// "<type name>: <message>" of any exception.
std::string describe(const std::exception& e);

}  // namespace laminode
