/*
 * Routes element-wise array maths through one of three tables of function pointers: C library
 * loops, AVX2 kernels or AVX-512 kernels. The processor is probed on first use, and a table sits
 * with its Backend label in a constant record that one atomic pointer designates. Each public
 * function loads that pointer and calls through the table, so the choice is made once per array,
 * not per element. set_backend only swaps the pointer; a call already running finishes with the
 * table it loaded.
 */
#include "solver/vector_math.h"

#include <atomic>
#include <cmath>

namespace laminode::vecmath {

// The SLEEF kernels live in their own translation units, compiled for AVX2 and AVX-512.
void exp_sleef(const double* x, double* out, std::size_t n);
void pow_sleef(const double* x, double y, double* out, std::size_t n);
void sqrt_sleef(const double* x, double* out, std::size_t n);
void pow_nonneg_sleef(const double* x, double y, double* out, std::size_t n);
void pow_nonneg_avx512(const double* x, double y, double* out, std::size_t n);
void tanh_sleef(const double* x, double* out, std::size_t n);
void cosh_sleef(const double* x, double* out, std::size_t n);
void exp_avx512(const double* x, double* out, std::size_t n);
void pow_avx512(const double* x, double y, double* out, std::size_t n);
void sqrt_avx512(const double* x, double* out, std::size_t n);
void tanh_avx512(const double* x, double* out, std::size_t n);
void cosh_avx512(const double* x, double* out, std::size_t n);

namespace {

void exp_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::exp(x[i]);
}
void pow_libm(const double* x, double y, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::pow(x[i], y);
}
void sqrt_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::sqrt(x[i]);
}
void tanh_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::tanh(x[i]);
}
void cosh_libm(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::cosh(x[i]);
}

// The widest vector unit of the processor, or none.
enum class Width { None, Avx2, Avx512 };

Width cpu_width() {
    // Needed if the probe runs during static initialisation, possibly before the compiler runtime
    // has filled in its CPU data.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Width::Avx512;
    // FMA has its own feature bit, and the AVX2 kernels use fused instructions, so AVX2 alone does
    // not qualify.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Width::Avx2;
    return Width::None;
}

struct Kernels {
    void (*exp)(const double*, double*, std::size_t);
    void (*pow)(const double*, double, double*, std::size_t);
    void (*pow_nonneg)(const double*, double, double*, std::size_t);
    void (*sqrt)(const double*, double*, std::size_t);
    void (*tanh)(const double*, double*, std::size_t);
    void (*cosh)(const double*, double*, std::size_t);
};

// The tables are filled by position. pow and pow_nonneg have the same signature, so swapping them
// would still compile; here the full pow serves both.
constexpr Kernels kLibm{exp_libm, pow_libm, pow_libm, sqrt_libm, tanh_libm, cosh_libm};
constexpr Kernels kAvx2{exp_sleef, pow_sleef, pow_nonneg_sleef, sqrt_sleef, tanh_sleef, cosh_sleef};
constexpr Kernels kAvx512{exp_avx512,  pow_avx512,  pow_nonneg_avx512,
                          sqrt_avx512, tanh_avx512, cosh_avx512};

const Kernels* sleef_kernels() {
    static const Width w = cpu_width();
    return w == Width::Avx512 ? &kAvx512 : w == Width::Avx2 ? &kAvx2 : nullptr;
}

struct State {
    Backend backend;
    const Kernels* kernels;
};

constexpr State kLibmState{Backend::Libm, &kLibm};
constexpr State kAvx2State{Backend::SleefAvx2, &kAvx2};

const State* sleef_state() {
    // The record is built even when its table is null, but then it is not handed out: kernels()
    // dereferences the table without a check.
    static const State s{Backend::Sleef, sleef_kernels()};
    return sleef_kernels() ? &s : nullptr;
}

// Solves on other threads read the choice while a test may change it, so it is one atomic
// pointer to fixed records.
std::atomic<const State*>& current() {
    static std::atomic<const State*> s{sleef_state() ? sleef_state() : &kLibmState};
    return s;
}

// The acquire load pairs with the release store in set_backend. The tables are constants, so the
// reference outlives a later switch.
const Kernels& kernels() { return *current().load(std::memory_order_acquire)->kernels; }

}  // namespace

Backend backend() { return current().load(std::memory_order_acquire)->backend; }

// A request the processor cannot meet selects Libm. On an AVX2-only processor Sleef and SleefAvx2
// run the same table, and backend() still tells them apart.
void set_backend(Backend b) {
    static const Width w = cpu_width();
    const State* chosen = &kLibmState;
    if (b == Backend::Sleef && sleef_state()) {
        chosen = sleef_state();
    } else if (b == Backend::SleefAvx2 && (w == Width::Avx2 || w == Width::Avx512)) {
        chosen = &kAvx2State;
    }
    current().store(chosen, std::memory_order_release);
}

void exp(const double* x, double* out, std::size_t n) { kernels().exp(x, out, n); }
void pow(const double* x, double y, double* out, std::size_t n) { kernels().pow(x, y, out, n); }
// Negative x breaks the precondition and shows up differently per backend: for x = -2, y = 2 the C
// library gives 4, while the vector kernels take log(-2) and give NaN.
void pow_nonneg(const double* x, double y, double* out, std::size_t n) {
    kernels().pow_nonneg(x, y, out, n);
}
void sqrt(const double* x, double* out, std::size_t n) { kernels().sqrt(x, out, n); }
void tanh(const double* x, double* out, std::size_t n) { kernels().tanh(x, out, n); }
void cosh(const double* x, double* out, std::size_t n) { kernels().cosh(x, out, n); }

}  // namespace laminode::vecmath
