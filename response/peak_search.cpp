// The largest |f(t)| of a smooth response between two printed lines, found to double precision.
#include "response/response.h"

#include <cmath>

// Where the search is used, [a, b] spans at most two steps of a grid that samples the fastest
// mode at least four times a period (32 times by default), so |f| there has one crest, or rises
// or falls throughout; a zero of f inside (a kink of |f|) lies away from the crest. Nine samples
// find the crest's bracket of two ninths of [a, b]; golden-section search then narrows it. The
// value is what matters: near a crest f = F (1 - (w dt)^2 / 2), so a time within dt of the crest's
// gives F to a relative (w dt)^2 / 2. With w (b - a) <= 0.4 (two steps of 1/32 of a period), a
// bracket narrowed to 1e-9 of (b - a) leaves 1e-19: below the rounding of F itself. 60 rounds of
// 0.618 narrow it to 3e-13, so the loop ends when the bracket stops shrinking in double precision.
double largest_between(double (*f)(double t, const void *context), const void *context, double a, double b,
                       double &at) {
    constexpr int samples = 9;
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
    double lo = t_i[best_i > 0 ? best_i - 1 : 0], hi = t_i[best_i < samples - 1 ? best_i + 1 : samples - 1];
    constexpr double golden = 0.6180339887498949;  // (sqrt 5 - 1) / 2
    double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
    double f1 = std::fabs(f(x1, context)), f2 = std::fabs(f(x2, context));
    for (int round = 0; round < 80 && lo < x1 && x1 < x2 && x2 < hi; ++round) {
        if (f1 >= f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - golden * (hi - lo);
            f1 = std::fabs(f(x1, context));
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + golden * (hi - lo);
            f2 = std::fabs(f(x2, context));
        }
    }
    for (const double t : {x1, x2})
        if (const double size = std::fabs(f(t, context)); size > best) best = size, at = t;
    return best;
}
