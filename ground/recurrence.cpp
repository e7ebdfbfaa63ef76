// The exact step of a damped modal oscillator under a load that varies linearly over the step.
#include "ground/ground.h"

#include <cmath>

// With the state z = (q, q', p, p') the load is part of a linear system with no input:
//     z' = Z z,  Z = [0 1 0 0; -w^2 -2 zeta w 1 0; 0 0 0 1; 0 0 0 0],
// whose solution over a step is exp(Z h) z. Its first two rows are the closed-form solution
// for a linearly varying load (the recurrence textbooks write out case by case: below, at and
// above critical damping, and the free mass) in one expression, so no damping ratio needs its
// own formulas and none sits on a boundary between them. The exponential is formed once per
// mode in long double, by scaling and squaring a Taylor series of a balanced matrix: with the
// diagonal similarity D = diag(w, 1, h, h^2) (1/h in place of w for a free mode) every entry of
// D Z h D^-1 is w h, 2 zeta w h or 1, so no entry's digits are lost beside another's.
namespace {
using Matrix = long double[4][4];

void multiply(const Matrix &a, const Matrix &b, Matrix &out) {
    Matrix r = {};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) r[i][j] += a[i][k] * b[k][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = r[i][j];
}
// out = a X for the balanced X, whose only entries off zero are x01, x10, x11, x12 and x23: the
// same sums as multiply's, the products with X's zeros left out, so each entry is the same
// number (a zero's sign aside: x + 0 is x).
void multiply_by_x(const Matrix &a, const Matrix &x, Matrix &out) {
    for (int i = 0; i < 4; ++i) {
        const long double c0 = a[i][1] * x[1][0];
        const long double c1 = a[i][0] * x[0][1] + a[i][1] * x[1][1];
        const long double c2 = a[i][1] * x[1][2];
        const long double c3 = a[i][2] * x[2][3];
        out[i][0] = c0, out[i][1] = c1, out[i][2] = c2, out[i][3] = c3;
    }
}

ModalStep step_of(double omega, double zeta, double h, bool sparse) {
    const long double w = omega, H = h, c = omega > 0.0 ? 2.0L * zeta * w : 0.0L;
    const long double d[4] = {omega > 0.0 ? w : 1.0L / H, 1.0L, H, H * H};
    // X = D Z h D^-1, entry by entry.
    Matrix x = {};
    x[0][1] = d[0] / d[1] * H;
    x[1][0] = -w * w * d[1] / d[0] * H;
    x[1][1] = -c * H;
    x[1][2] = d[1] / d[2] * H;
    x[2][3] = d[2] / d[3] * H;
    // Halve until the largest row sum is at most 1/2; 30 terms of the series then leave less
    // than 2^-30 / 30! of the result, far below long double's rounding.
    long double norm = 0;
    for (const auto &row : x) norm = std::fmax(norm, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) + std::fabs(row[3]));
    int squarings = 0;
    while (norm > 0.5L && squarings < 200) {
        norm /= 2;
        ++squarings;
    }
    const long double shrink = std::ldexp(1.0L, -squarings);
    for (auto &row : x)
        for (long double &e : row) e *= shrink;
    Matrix e = {}, term = {};
    for (int i = 0; i < 4; ++i) e[i][i] = term[i][i] = 1;
    for (int k = 1; k <= 30; ++k) {
        if (sparse) multiply_by_x(term, x, term);
        else multiply(term, x, term);
        for (auto &row : term)
            for (long double &t : row) t /= k;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) e[i][j] += term[i][j];
    }
    for (int s = 0; s < squarings; ++s) multiply(e, e, e);
    // Back from the balanced form: exp(Z h) = D^-1 exp(X) D.
    auto E = [&](int i, int j) { return e[i][j] * d[j] / d[i]; };
    // z(0) = (q, v, p0, (p1 - p0) / h).
    ModalStep s;
    s.qq = static_cast<double>(E(0, 0));
    s.qv = static_cast<double>(E(0, 1));
    s.q0 = static_cast<double>(E(0, 2) - E(0, 3) / H);
    s.q1 = static_cast<double>(E(0, 3) / H);
    s.vq = static_cast<double>(E(1, 0));
    s.vv = static_cast<double>(E(1, 1));
    s.v0 = static_cast<double>(E(1, 2) - E(1, 3) / H);
    s.v1 = static_cast<double>(E(1, 3) / H);
    return s;
}
}  // namespace

ModalStep modal_step(double omega, double zeta, double h) { return step_of(omega, zeta, h, false); }
ModalStep modal_step_part(double omega, double zeta, double h) { return step_of(omega, zeta, h, true); }
