// The 2x2 kernels the modal stages share: printed matrix block, cleared product, transpose,
// modal coordinate of a state.
#include "modal/modal.h"

#include "frame/frame.h"

#include <cmath>

void matrix_block(std::FILE *f, const double mat[2][2], const char *element_format) {
    for (int i = 0; i < rec.n; ++i) {
        for (int j = 0; j < rec.n; ++j) emit(f, element_format, mat[i][j]);
        emit(f, "\n");
    }
}

void matrix_block_both(const double mat[2][2], const char *element_format) {
    matrix_block(stdout, mat, element_format);
    matrix_block(rec.pFile[0], mat, element_format);
}

void product(double c[2][2], const double a[2][2], const double b[2][2]) {
    for (int i = 0; i < rec.n; ++i)
        for (int j = 0; j < rec.n; ++j) c[i][j] = 0.0;
    for (int i = 0; i < rec.n; ++i)
        for (int j = 0; j < rec.n; ++j)
            for (int kk = 0; kk < rec.n; ++kk) c[i][j] += a[i][kk] * b[kk][j];
}

void transpose() {
    rec.vectorT[0][0] = rec.vector[0][0];
    rec.vectorT[1][1] = rec.vector[1][1];
    rec.vectorT[0][1] = rec.vector[1][0];
    rec.vectorT[1][0] = rec.vector[0][1];
}

// P^T M is the inverse of P (P^T M P = I): its entries are of the size of the square roots of
// the masses, so the coordinate leaves double range only where it is itself beyond it.
double modal_coordinate(int r, const double (&s)[2]) {
    const double(&m)[2][2] = rec.m;
    const double p0 = rec.vector[0][r], p1 = rec.vector[1][r];
    const double ms0 = m[0][0] * s[0] + m[0][1] * s[1], ms1 = m[1][0] * s[0] + m[1][1] * s[1];
    if (std::isfinite(ms0) && std::isfinite(ms1)) return p0 * ms0 + p1 * ms1;
    return (p0 * m[0][0] + p1 * m[1][0]) * s[0] + (p0 * m[0][1] + p1 * m[1][1]) * s[1];
}
