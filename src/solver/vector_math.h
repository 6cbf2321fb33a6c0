// Element-wise transcendental functions over contiguous arrays for the solver's hot loops.
// Two backends give the same IEEE results within a few ulps: the C library, one call per
// element, and SLEEF's vectorised 1-ulp functions on the widest unit the processor has
// (AVX-512 or AVX2), the default when either exists. Neither needs -ffast-math, so NaN and
// infinity behave as in libm.
#pragma once

#include <cstddef>

namespace laminode::vecmath {

enum class Backend { Libm, Sleef };

// The backend in use.
Backend backend();
// Selects a backend (Sleef falls back to Libm on a processor without AVX2); for tests and
// benchmarks.
void set_backend(Backend b);

// out[i] = exp(x[i]).
void exp(const double* x, double* out, std::size_t n);
// out[i] = pow(x[i], y).
void pow(const double* x, double y, double* out, std::size_t n);
// out[i] = tanh(x[i]).
void tanh(const double* x, double* out, std::size_t n);
// out[i] = cosh(x[i]).
void cosh(const double* x, double* out, std::size_t n);

}  // namespace laminode::vecmath
