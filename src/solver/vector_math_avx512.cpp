// SLEEF kernels of vector_math for AVX-512, called only after a CPU check; the build compiles
// this file alone for AVX-512. Only library calls, loads, stores and the short series below
// live here (the build keeps -ffp-contract=off, so the instruction set adds no FMA
// contraction).
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's _mm512_sqrt_pd starts from an undefined vector and warns about it falsely.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

// sleef.h declares its AVX-512 entry points only under a global -mavx512f; the library
// exports them regardless, so the ones used here are declared for this file alone.
extern "C" {
__m512d Sleef_logd8_u10avx512f(__m512d);
__m512d Sleef_expd8_u10avx512f(__m512d);
__m512d Sleef_powd8_u10avx512f(__m512d, __m512d);
__m512d Sleef_tanhd8_u10avx512f(__m512d);
__m512d Sleef_coshd8_u10avx512f(__m512d);
}

namespace laminode::vecmath {
namespace {

template <class Op>
inline void apply(const double* x, double* out, std::size_t n, Op op) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, op(_mm512_loadu_pd(x + i)));
    if (i < n) {
        // The tail is padded into one more vector so the last elements get the same kernel.
        alignas(64) double buf[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (std::size_t k = i; k < n; ++k) buf[k - i] = x[k];
        _mm512_store_pd(buf, op(_mm512_load_pd(buf)));
        for (std::size_t k = i; k < n; ++k) out[k] = buf[k - i];
    }
}

// Whether every lane lies within |x| < 1e-3, where the Taylor series below are exact to
// rounding (the first omitted terms are below 1e-25 relative).
inline bool all_small(__m512d v) {
    const __m512d a = _mm512_abs_pd(v);
    return _mm512_cmp_pd_mask(a, _mm512_set1_pd(1e-3), _CMP_LT_OQ) == 0xFF;
}

struct ExpOp {
    __m512d operator()(__m512d v) const { return Sleef_expd8_u10avx512f(v); }
};
struct SqrtOp {
    __m512d operator()(__m512d v) const { return _mm512_sqrt_pd(v); }
};
struct PowNonnegOp {
    __m512d y;
    // exp(y log x), with the rounding error of the product y log x put back through
    // exp(p + e) = exp(p) (1 + e): the result keeps within a few ulps of pow.
    __m512d operator()(__m512d v) const {
        const __m512d L = Sleef_logd8_u10avx512f(v);
        const __m512d prod = _mm512_mul_pd(y, L);
        const __mmask8 finite =
            _mm512_cmp_pd_mask(_mm512_abs_pd(prod), _mm512_set1_pd(__builtin_inf()), _CMP_LT_OQ);
        const __m512d err = _mm512_fmsub_pd(y, L, prod);
        const __m512d e = Sleef_expd8_u10avx512f(prod);
        return _mm512_mask_fmadd_pd(e, finite, err, e);
    }
};
struct PowOp {
    __m512d y;
    __m512d operator()(__m512d v) const { return Sleef_powd8_u10avx512f(v, y); }
};
// Carrier ratios to the soft cap are mostly tiny, where the series is far cheaper.
struct TanhOp {
    __m512d operator()(__m512d v) const {
        if (!all_small(v)) return Sleef_tanhd8_u10avx512f(v);
        const __m512d x2 = _mm512_mul_pd(v, v);
        __m512d c = _mm512_set1_pd(-17.0 / 315.0);
        c = _mm512_add_pd(_mm512_set1_pd(2.0 / 15.0), _mm512_mul_pd(x2, c));
        c = _mm512_add_pd(_mm512_set1_pd(-1.0 / 3.0), _mm512_mul_pd(x2, c));
        return _mm512_add_pd(v, _mm512_mul_pd(_mm512_mul_pd(v, x2), c));
    }
};
struct CoshOp {
    __m512d operator()(__m512d v) const {
        if (!all_small(v)) return Sleef_coshd8_u10avx512f(v);
        const __m512d x2 = _mm512_mul_pd(v, v);
        __m512d c = _mm512_set1_pd(1.0 / 720.0);
        c = _mm512_add_pd(_mm512_set1_pd(1.0 / 24.0), _mm512_mul_pd(x2, c));
        c = _mm512_add_pd(_mm512_set1_pd(0.5), _mm512_mul_pd(x2, c));
        return _mm512_add_pd(_mm512_set1_pd(1.0), _mm512_mul_pd(x2, c));
    }
};

}  // namespace

void exp_avx512(const double* x, double* out, std::size_t n) { apply(x, out, n, ExpOp{}); }
void pow_nonneg_avx512(const double* x, double y, double* out, std::size_t n) {
    apply(x, out, n, PowNonnegOp{_mm512_set1_pd(y)});
}
void pow_avx512(const double* x, double y, double* out, std::size_t n) {
    apply(x, out, n, PowOp{_mm512_set1_pd(y)});
}
void sqrt_avx512(const double* x, double* out, std::size_t n) { apply(x, out, n, SqrtOp{}); }
void tanh_avx512(const double* x, double* out, std::size_t n) { apply(x, out, n, TanhOp{}); }
void cosh_avx512(const double* x, double* out, std::size_t n) { apply(x, out, n, CoshOp{}); }

}  // namespace laminode::vecmath
