// Staggered-grid difference coefficients of order 2, 4 and 6, each the float
// nearest its fraction; the kernels built as templates on the order take theirs
// from here.
#ifndef TREMORA_ENGINE_STENCIL_COEF_H
#define TREMORA_ENGINE_STENCIL_COEF_H

namespace stencil {

template <int ORDER> struct Coef;
template <> struct Coef<2> { static constexpr float c1 = 1.0f, c2 = 0.0f, c3 = 0.0f; };
template <> struct Coef<4> { static constexpr float c1 = 9.0f / 8.0f, c2 = -1.0f / 24.0f, c3 = 0.0f; };
template <> struct Coef<6> {
    static constexpr float c1 = 75.0f / 64.0f, c2 = -25.0f / 384.0f, c3 = 3.0f / 640.0f;
};

}  // namespace stencil

#endif
