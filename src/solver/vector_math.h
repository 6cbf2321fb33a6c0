// Element-wise transcendental functions over contiguous arrays for the solver's hot loops.
// Two backends give the same IEEE results within a few ulps: the C library, one call per
// element, and SLEEF's vectorised 1-ulp functions on the widest unit the processor has
// (AVX-512 or AVX2), the default when either exists. Neither needs -ffast-math, so NaN and
// infinity behave as in libm.
#pragma once

#include <cstddef>

// Compiles a function of plain loops for AVX-512, AVX2 and the baseline, chosen when the
// program loads, so the arithmetic between the library calls is vectorised too. IEEE
// operations without contraction give the same results in every clone.
// Clones need the loader's indirect functions (ELF); elsewhere the baseline build stands. A
// ThreadSanitizer build instruments the clones' resolvers, which the loader runs before the
// sanitizer's runtime exists, so it keeps the baseline too.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LAMINODE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__GNUC__) && defined(__ELF__) && !defined(LAMINODE_THREAD_SANITIZER)
#define LAMINODE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define LAMINODE_VECTOR_CLONES
#endif

namespace laminode::vecmath {

// Sleef takes the widest unit there is; SleefAvx2 keeps to AVX2 (to test that path too).
enum class Backend { Libm, Sleef, SleefAvx2 };

// The backend in use.
Backend backend();
// Selects a backend (Sleef falls back to Libm on a processor without AVX2); for tests and
// benchmarks.
void set_backend(Backend b);

// out[i] = exp(x[i]).
void exp(const double* x, double* out, std::size_t n);
// out[i] = pow(x[i], y).
void pow(const double* x, double y, double* out, std::size_t n);
// out[i] = pow(x[i], y) for x[i] >= 0 (or NaN), as exp(y log x) in the vector backend:
// within a few ulps of pow for the exponents and ranges of the carrier statistics, at
// half the cost of a full pow.
void pow_nonneg(const double* x, double y, double* out, std::size_t n);
// out[i] = sqrt(x[i]), correctly rounded in every backend.
void sqrt(const double* x, double* out, std::size_t n);
// out[i] = tanh(x[i]).
void tanh(const double* x, double* out, std::size_t n);
// out[i] = cosh(x[i]).
void cosh(const double* x, double* out, std::size_t n);

}  // namespace laminode::vecmath
