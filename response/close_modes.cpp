// Nearly equal frequencies: each line from mode 1 and the two modes' difference, without cancellation.
#include "response/close_modes.h"

#include "frame/frame.h"
#include "modal/modal.h"

#include <cmath>

using cplx = std::complex<double>;

bool close_modes(CloseModes &c) {
    c.active = false;
    if (!rec.physical) return false;
    const double z1 = rec.damp[0], z2 = rec.damp[1], w1 = rec.omega[0];
    if (!(z1 >= 0.0 && z1 < 1.0 && z2 >= 0.0 && z2 < 1.0 && w1 > 0.0)) return false;
    const double split = rec.lambda_split;
    if (!(split >= 0.0 && split <= 1e-6 * rec.lambda[1])) return false;

    // Frequencies: w2 - w1 = (lambda2 - lambda1) / (w1 + w2); damped: wd = w s, s = sqrt(1 - z^2),
    // s2 - s1 = (z1 - z2)(z1 + z2) / (s1 + s2).
    const double dw = split / (w1 + std::sqrt(rec.ev1 + split));
    const double s1 = std::sqrt(1.0 - z1 * z1), s2 = std::sqrt(1.0 - z2 * z2);
    const double ds = (z1 - z2) * (z1 + z2) / (s1 + s2);
    c.sigma1 = z1 * w1;
    c.wd1 = w1 * s1;
    c.l1 = cplx(-c.sigma1, c.wd1);
    // lambda_c2 - lambda_c1 = -(z2 w2 - z1 w1) + i (w2 s2 - w1 s1), each part without cancellation.
    c.delta = cplx(-(z2 * dw + (z2 - z1) * w1), s2 * dw + w1 * ds);
    const cplx l2 = c.l1 + c.delta;
    // Unit displacement: g = Re[alpha e^(lambda t)], alpha = 1 - i z / s; unit velocity:
    // h = Re[beta e^(lambda t)], beta = -i / wd. Their differences between the modes:
    // alpha2 - alpha1 = -i (z2 s1 - z1 s2) / (s1 s2), beta2 - beta1 = i (wd2 - wd1) / (wd1 wd2).
    const cplx alpha1(1.0, -z1 / s1), beta1(0.0, -1.0 / c.wd1);
    const double dwd = c.delta.imag();
    const cplx dalpha(0.0, -((z2 - z1) * s1 - z1 * ds) / (s1 * s2));
    const cplx dbeta(0.0, dwd / (c.wd1 * (c.wd1 + dwd)));
    // Derivatives bring down powers of lambda: (alpha l^k)2 - (alpha l^k)1 for k = 1, 2 is
    // dalpha l2^k + alpha1 (l2^k - l1^k), with l2 - l1 = delta and l2^2 - l1^2 = delta (l1 + l2).
    const cplx dl[3] = {0.0, c.delta, c.delta * (c.l1 + l2)};
    cplx l1k = 1.0, l2k = 1.0;
    for (int k = 0; k < 3; ++k) {
        c.a1[k] = alpha1 * l1k;
        c.b1[k] = beta1 * l1k;
        c.da[k] = dalpha * l2k + alpha1 * dl[k];
        c.db[k] = dbeta * l2k + beta1 * dl[k];
        l1k *= c.l1;
        l2k *= l2;
    }
    for (int i = 0; i < 2; ++i) {
        c.di[i] = rec.di[i];
        c.vi[i] = rec.vi[i];
        c.phi2[i] = rec.vector[i][1];
    }
    c.A2 = modal_coordinate(1, rec.di);
    c.V2 = modal_coordinate(1, rec.vi);
    c.mscale = rec.mscale;
    c.active = true;
    return true;
}

void close_mode_lines(const CloseModes &c, double t, double (&lines)[3][2]) {
    const double e = std::exp(-c.sigma1 * t), arg = c.wd1 * t;
    const cplx e1(e * std::cos(arg), e * std::sin(arg));
    // e^(delta t) - 1 without cancellation: (expm1(a) cos b - 2 sin^2(b/2)) + i e^a sin b.
    const double a = c.delta.real() * t, b = c.delta.imag() * t, half = std::sin(0.5 * b);
    const cplx em1(std::expm1(a) * std::cos(b) - 2.0 * half * half, std::exp(a) * std::sin(b));
    const cplx e1em1 = e1 * em1, e2 = e1 + e1em1;
    for (int k = 0; k < 3; ++k) {
        const double g = (c.a1[k] * e1).real(), h = (c.b1[k] * e1).real();
        const double dg = (c.da[k] * e2 + c.a1[k] * e1em1).real(), dh = (c.db[k] * e2 + c.b1[k] * e1em1).real();
        const double beat = c.A2 * dg + c.V2 * dh;
        for (int i = 0; i < 2; ++i) {
            const double value = g * c.di[i] + h * c.vi[i] + c.phi2[i] * beat;
            lines[k][i] = k == 2 ? value / c.mscale : value;
        }
    }
}
