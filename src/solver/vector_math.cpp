#include "solver/vector_math.h"

#include <cmath>

namespace laminode::vecmath {
namespace {

void exp_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::exp(x[i]);
}
void pow_libm(const double* x, double y, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::pow(x[i], y);
}
void tanh_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::tanh(x[i]);
}
void cosh_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::cosh(x[i]);
}

}  // namespace

// The SLEEF kernels live in their own translation unit, compiled for AVX2.
void exp_sleef(const double* x, double* out, std::size_t n);
void pow_sleef(const double* x, double y, double* out, std::size_t n);
void tanh_sleef(const double* x, double* out, std::size_t n);
void cosh_sleef(const double* x, double* out, std::size_t n);

namespace {

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

Backend& current() {
    static Backend b = cpu_has_avx2() ? Backend::Sleef : Backend::Libm;
    return b;
}

}  // namespace

Backend backend() { return current(); }

void set_backend(Backend b) {
    current() = (b == Backend::Sleef && !cpu_has_avx2()) ? Backend::Libm : b;
}

void exp(const double* x, double* out, std::size_t n) {
    current() == Backend::Sleef ? exp_sleef(x, out, n) : exp_libm(x, out, n);
}
void pow(const double* x, double y, double* out, std::size_t n) {
    current() == Backend::Sleef ? pow_sleef(x, y, out, n) : pow_libm(x, y, out, n);
}
void tanh(const double* x, double* out, std::size_t n) {
    current() == Backend::Sleef ? tanh_sleef(x, out, n) : tanh_libm(x, out, n);
}
void cosh(const double* x, double* out, std::size_t n) {
    current() == Backend::Sleef ? cosh_sleef(x, out, n) : cosh_libm(x, out, n);
}

}  // namespace laminode::vecmath
