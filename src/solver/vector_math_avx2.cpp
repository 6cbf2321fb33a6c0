// SLEEF kernels of vector_math, called only after a CPU check; the build compiles this file
// alone for AVX2 and FMA. Only library calls and loads/stores live here, so the instruction
// set changes no arithmetic of our own (no contraction into FMA: the build keeps
// -ffp-contract=off).
#include <immintrin.h>

// sleef.h declares its AVX2 entry points only under a global -mavx; the library exports
// them regardless, so the four used here are declared for this file alone.
extern "C" {
__m256d Sleef_logd4_u10avx2(__m256d);
__m256d Sleef_sqrtd4_u05avx2(__m256d);
__m256d Sleef_expd4_u10avx2(__m256d);
__m256d Sleef_powd4_u10avx2(__m256d, __m256d);
__m256d Sleef_tanhd4_u10avx2(__m256d);
__m256d Sleef_coshd4_u10avx2(__m256d);
}

#include <cstddef>

namespace laminode::vecmath {
namespace {

using Unary = __m256d (*)(__m256d);

// Full vectors straight from the arrays; the tail is padded into one more vector so the last
// elements get the same kernel.
template <class Op>
inline void apply(const double* x, double* out, std::size_t n, Op op) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, op(_mm256_loadu_pd(x + i)));
    if (i < n) {
        alignas(32) double buf[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t k = i; k < n; ++k) buf[k - i] = x[k];
        _mm256_store_pd(buf, op(_mm256_load_pd(buf)));
        for (std::size_t k = i; k < n; ++k) out[k] = buf[k - i];
    }
}

struct SqrtOp {
    __m256d operator()(__m256d v) const { return Sleef_sqrtd4_u05avx2(v); }
};
struct UnaryOp {
    Unary f;
    __m256d operator()(__m256d v) const { return f(v); }
};
struct PowNonnegOp {
    __m256d y;
    // exp(y log x), with the rounding error of the product y log x put back through
    // exp(p + e) = exp(p) (1 + e): the result keeps within a few ulps of pow.
    __m256d operator()(__m256d v) const {
        const __m256d L = Sleef_logd4_u10avx2(v);
        const __m256d prod = _mm256_mul_pd(y, L);
        const __m256d abs_prod = _mm256_andnot_pd(_mm256_set1_pd(-0.0), prod);
        const __m256d finite = _mm256_cmp_pd(abs_prod, _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
        const __m256d err = _mm256_fmsub_pd(y, L, prod);
        const __m256d e = Sleef_expd4_u10avx2(prod);
        return _mm256_blendv_pd(e, _mm256_fmadd_pd(e, err, e), finite);
    }
};
struct PowOp {
    __m256d y;
    __m256d operator()(__m256d v) const { return Sleef_powd4_u10avx2(v, y); }
};

}  // namespace

void exp_sleef(const double* x, double* out, std::size_t n) {
    apply(x, out, n, UnaryOp{Sleef_expd4_u10avx2});
}
void pow_nonneg_sleef(const double* x, double y, double* out, std::size_t n) {
    apply(x, out, n, PowNonnegOp{_mm256_set1_pd(y)});
}
void pow_sleef(const double* x, double y, double* out, std::size_t n) {
    apply(x, out, n, PowOp{_mm256_set1_pd(y)});
}
void sqrt_sleef(const double* x, double* out, std::size_t n) { apply(x, out, n, SqrtOp{}); }
void tanh_sleef(const double* x, double* out, std::size_t n) {
    apply(x, out, n, UnaryOp{Sleef_tanhd4_u10avx2});
}
void cosh_sleef(const double* x, double* out, std::size_t n) {
    apply(x, out, n, UnaryOp{Sleef_coshd4_u10avx2});
}

}  // namespace laminode::vecmath
