// The largest |f(t)| of a smooth response between two printed lines, found to double precision.
#include "response/response.h"

#include <cmath>

// Where the search is used, [a, b] spans at most two steps of a grid that samples the fastest
// mode at least four times a period (32 times by default), so |f| there has one crest, or rises
// or falls throughout; a zero of f inside (a kink of |f|) lies away from the crest. Five samples
// find the crest's bracket of half of [a, b]; Brent's search then narrows it, in some ten
// to twenty values where golden sections alone would take sixty. The value is what matters: near
// a crest f = F (1 - (w dt)^2 / 2), so a time within dt of the crest's gives F to a relative
// (w dt)^2 / 2. With w (b - a) <= 0.4 (two steps of 1/32 of a period), a time within 1e-9 of
// (b - a) leaves 1e-19: below the rounding of F itself.
double largest_between(double (*f)(double t, const void *context), const void *context, double a, double b,
                       double &at) {
    constexpr int samples = 5;
    double best = -1.0;
    int best_i = 0;
    double t_i[samples];
    for (int i = 0; i < samples; ++i) {
        t_i[i] = i == samples - 1 ? b : a + (b - a) * i / (samples - 1);
        const double size = std::fabs(f(t_i[i], context));
        if (size > best) best = size, best_i = i;  // a nan never counts
    }
    at = t_i[best_i];
    if (best < 0.0) return best;
    // Brent's search for the crest within the bracket of the best sample and its neighbours:
    // parabolas through the three best points where they fall well inside, golden sections where
    // they do not. It stops when the bracket is within `tol` of its middle, 1e-9 of [a, b]: a
    // time within 2e-9 of a step of the crest's, which the value's rounding cannot tell apart.
    constexpr double golden = 0.3819660112501051;  // (3 - sqrt 5) / 2
    const double tol = 1e-9 * (b - a);
    double lo = t_i[best_i > 0 ? best_i - 1 : 0], hi = t_i[best_i < samples - 1 ? best_i + 1 : samples - 1];
    double x = at, w = at, v = at, fx = -best, fw = fx, fv = fx, d = 0.0, e = 0.0;
    for (int round = 0; round < 100; ++round) {
        const double mid = 0.5 * (lo + hi);
        if (std::fabs(x - mid) <= 2.0 * tol - 0.5 * (hi - lo)) break;
        bool parabola = false;
        if (std::fabs(e) > tol) {
            const double r = (x - w) * (fx - fv), q0 = (x - v) * (fx - fw);
            double p = (x - v) * q0 - (x - w) * r, q = 2.0 * (q0 - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            if (std::fabs(p) < std::fabs(0.5 * q * e) && p > q * (lo - x) && p < q * (hi - x)) {
                e = d;
                d = p / q;
                const double u = x + d;
                if (u - lo < 2.0 * tol || hi - u < 2.0 * tol) d = mid >= x ? tol : -tol;
                parabola = true;
            }
        }
        if (!parabola) {
            e = x >= mid ? lo - x : hi - x;
            d = golden * e;
        }
        const double u = std::fabs(d) >= tol ? x + d : x + (d > 0.0 ? tol : -tol);
        const double fu = -std::fabs(f(u, context));
        if (!(fu <= fx)) {  // not better (a nan never is)
            if (u < x) lo = u;
            else hi = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw;
                w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        } else {
            if (u >= x) lo = x;
            else hi = x;
            v = w, fv = fw;
            w = x, fw = fx;
            x = u, fx = fu;
        }
    }
    if (-fx > best) best = -fx, at = x;
    return best;
}
