// A record's response spectrum: each oscillator stepped exactly, its peaks found between samples.
#include "response/record_spectrum.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "response/response.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

RecordSpectrum record_spectrum;

// How the peaks are found. The record is linear between samples, so over each step the
// oscillator's state follows the exact modal step (ground/recurrence.cpp) and, in between, a
// closed-form solution. Each step is cut into m equal sub-steps, the fewest that keep
// |lambda| hs <= 0.4, |lambda| the fastest rate of the free motion (w for zeta <= 1, w (zeta +
// sqrt(zeta^2 - 1)) above): at least sixteen sub-steps per period or per time constant. The
// load stays linear within a sub-step, so the sub-step's own exact modal step is as exact as
// the step's. On this grid every response (q, q', the total acceleration) is smooth with one
// crest of |f| per two sub-steps at most, as largest_between requires:
//  - a crest lies within one sub-step of a grid point that is a local maximum of |f| on the grid
//    (|f| rises to the crest and falls after it), so the windows of two sub-steps around the
//    grid's local maxima hold every crest; the ends of the record are the other candidates;
//  - at a grid point t_k at most hs from the crest t_c, |f(t_c)| - |f(t_k)| <= hs^2/2 max|f''|
//    over the window (Taylor about the crest, where f' = 0). f'' is known at each grid point
//    from the state, the load and its slope; between them it changes by a factor of at most
//    e^(|lambda| hs) <= 1.5 for its free part, and its forced part is linear: twice the largest
//    of the three grid values bounds it. So U = |f(t_k)| + hs^2 max|f''(t_j)| bounds the crest.
// A few windows with the largest bound are kept while stepping; then, largest bound first, each
// whose bound exceeds the best value found so far is refined to double precision by
// largest_between on a Taylor series of the exact solution. Once the bound of a window left
// out could still beat the result (a record with many crests of nearly one size), the
// oscillator is stepped again and every window that could beat the best is refined on the way.
namespace {

constexpr int kept = 6;            // windows kept per response in the first pass
constexpr int taylor_terms = 18;   // |lambda| tau <= 0.4: 0.4^18 / 18! < 1e-23 of the largest term
constexpr int responses = 3;       // q, q', total acceleration

struct Oscillator {
    double w = 0, zeta = 0, c = 0, w2 = 0;  // c = 2 zeta w
    double h = 0, hs = 0;                   // the record's step and the sub-step
    int parts = 1;
    double inverse_parts = 1;
    ModalStep s{};
};

// A grid point: its time, the state and the load p = -ug with its slope over the sub-step after it.
struct GridPoint {
    double t = 0, q = 0, v = 0, p = 0, slope = 0;
};

// The derivatives of q at a grid point, from the equation of motion with a linear load:
//   q'' = p - c q' - w^2 q,  q''' = p' - c q'' - w^2 q',  and for k >= 4 q^(k) = -c q^(k-1) - w^2 q^(k-2).
void derivatives(const Oscillator &o, const GridPoint &g, double (&d)[taylor_terms + 2]) {
    d[0] = g.q;
    d[1] = g.v;
    d[2] = g.p - o.c * g.v - o.w2 * g.q;
    d[3] = g.slope - o.c * d[2] - o.w2 * g.v;
    for (int k = 4; k < taylor_terms + 2; ++k) d[k] = -o.c * d[k - 1] - o.w2 * d[k - 2];
}

// The k-th derivative of response r (0 q, 1 q', 2 the total acceleration -(c q' + w^2 q)).
inline double derivative_of(const Oscillator &o, int r, const double *d, int k) {
    return r == 0 ? d[k] : r == 1 ? d[k + 1] : -(o.c * d[k + 1] + o.w2 * d[k]);
}

inline double value_of(const Oscillator &o, int r, double q, double v) {
    return r == 0 ? q : r == 1 ? v : -(o.c * v + o.w2 * q);
}

// f'' of response r at a grid point: q'', q''' or -(c q''' + w^2 q'').
double curvature(const Oscillator &o, int r, const GridPoint &g) {
    const double d2 = g.p - o.c * g.v - o.w2 * g.q;
    if (r == 0) return d2;
    const double d3 = g.slope - o.c * d2 - o.w2 * g.v;
    return r == 1 ? d3 : -(o.c * d3 + o.w2 * d2);
}

// A window of two sub-steps (or one, at the record's end) around a local maximum of |f| on the grid.
struct Window {
    double upper = -1;
    GridPoint a, b;    // the grid points that start its sub-steps
    double end = 0;    // its last time
};

// The Taylor series of response r from a grid point: f(t0 + tau) = sum c[k] tau^k.
struct Series {
    double t0 = 0;
    double c[taylor_terms];
};
Series series_of(const Oscillator &o, int r, const GridPoint &g) {
    double d[taylor_terms + 2];
    derivatives(o, g, d);
    Series s;
    s.t0 = g.t;
    double factorial = 1;
    for (int k = 0; k < taylor_terms; ++k) {
        if (k > 1) factorial *= k;
        s.c[k] = derivative_of(o, r, d, k) / factorial;
    }
    return s;
}
struct Piecewise {
    Series a, b;
    double split = 0;  // b's start
};
double piecewise_value(double t, const void *context) {
    const Piecewise &p = *static_cast<const Piecewise *>(context);
    const Series &s = t < p.split ? p.a : p.b;
    const double tau = t - s.t0;
    double f = s.c[taylor_terms - 1];
    for (int k = taylor_terms - 2; k >= 0; --k) f = f * tau + s.c[k];
    return f;
}

// The exact largest |f| of response r within window w.
SpectrumPeak refine(const Oscillator &o, int r, const Window &w) {
    Piecewise p;
    p.a = series_of(o, r, w.a);
    p.b = series_of(o, r, w.b);
    p.split = w.b.t;
    SpectrumPeak best;
    best.max_abs = largest_between(piecewise_value, &p, w.a.t, w.end, best.time);
    return best;
}

// What one pass over the record leaves per response: the largest grid value, the windows kept
// and the largest bound of those left out.
struct Pass {
    SpectrumPeak grid[responses];
    Window windows[responses][kept];
    double dropped[responses] = {-1, -1, -1};
    double lowest[responses] = {-1, -1, -1};  // the smallest bound kept
};

// Steps the oscillator over the record. Without `floor` the `kept` windows of largest bound are
// kept in `pass`; with it, every window whose bound exceeds floor[r] is refined at once and
// floor[r] (with its time in found[r]) raised to what it finds.
void step_through(const Oscillator &o, const std::vector<double> &accel, Pass &pass, double *floor,
                  SpectrumPeak *found) {
    const std::size_t n = accel.size();
    const int m = o.parts;
    GridPoint before, last, now;  // grid points k-2, k-1, k
    double g2[responses] = {}, g1[responses] = {};
    long k = 0;
    double q = 0, v = 0;
    auto consider = [&](int r, const GridPoint &a, const GridPoint &b, double end, double at_peak,
                        const GridPoint &third) {
        const double hs2 = o.hs * o.hs;
        const double bound = at_peak + hs2 * std::max({std::fabs(curvature(o, r, a)), std::fabs(curvature(o, r, b)),
                                                       std::fabs(curvature(o, r, third))});
        if (floor != nullptr) {
            if (!(bound > floor[r])) return;
            Window w{bound, a, b, end};
            const SpectrumPeak got = refine(o, r, w);
            if (got.max_abs > floor[r]) floor[r] = got.max_abs, found[r] = got;
            return;
        }
        if (!(bound > pass.lowest[r])) {
            pass.dropped[r] = std::max(pass.dropped[r], bound);
            return;
        }
        Window *low = std::min_element(pass.windows[r], pass.windows[r] + kept,
                                       [](const Window &x, const Window &y) { return x.upper < y.upper; });
        pass.dropped[r] = std::max(pass.dropped[r], low->upper);
        *low = Window{bound, a, b, end};
        pass.lowest[r] = std::min_element(pass.windows[r], pass.windows[r] + kept,
                                          [](const Window &x, const Window &y) { return x.upper < y.upper; })->upper;
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double a0 = -accel[i], a1 = -accel[i + 1], t_i = static_cast<double>(i) * o.h;
        const double slope = (a1 - a0) / o.h, rise = (a1 - a0) * o.inverse_parts;
        double p1 = a0;
        for (int j = 0; j < m; ++j, ++k) {
            // The load at the sub-step's ends, on the step's straight line.
            const double p0 = p1;
            p1 = j + 1 == m ? a1 : a0 + rise * (j + 1);
            now = GridPoint{t_i + j * o.hs, q, v, p0, slope};
            for (int r = 0; r < responses; ++r) {
                const double g = std::fabs(value_of(o, r, q, v));
                if (g > pass.grid[r].max_abs) pass.grid[r] = SpectrumPeak{g, now.t};
                // Grid point k-1 a local maximum: its window is [t(k-2), t(k)].
                if (k >= 2 && g1[r] >= g2[r] && g1[r] >= g && g1[r] > 0) consider(r, before, last, now.t, g1[r], now);
                g2[r] = g1[r];
                g1[r] = g;
            }
            const double qn = o.s.qq * q + o.s.qv * v + o.s.q0 * p0 + o.s.q1 * p1;
            v = o.s.vq * q + o.s.vv * v + o.s.v0 * p0 + o.s.v1 * p1;
            q = qn;
            before = last;
            last = now;
        }
    }
    // The record's last sample: a local maximum there, and an end still rising.
    now = GridPoint{static_cast<double>(n - 1) * o.h, q, v, n > 0 ? -accel[n - 1] : 0.0, 0.0};
    for (int r = 0; r < responses; ++r) {
        const double g = std::fabs(value_of(o, r, q, v));
        if (g > pass.grid[r].max_abs) pass.grid[r] = SpectrumPeak{g, now.t};
        if (k >= 2 && g1[r] >= g2[r] && g1[r] >= g && g1[r] > 0) consider(r, before, last, now.t, g1[r], now);
        if (k >= 1 && g >= g1[r] && g > 0) consider(r, last, last, now.t, g, now);
    }
}

}  // namespace

SpectrumOrdinate oscillator_peaks(const std::vector<double> &accel, double step, double period, double zeta) {
    SpectrumOrdinate out;
    out.period = period;
    out.damping = zeta;
    if (period == 0.0) {
        // The rigid oscillator moves with the ground: its total acceleration is the ground's,
        // whose largest value on straight lines between samples is at a sample.
        for (std::size_t i = 0; i < accel.size(); ++i)
            if (std::fabs(accel[i]) > out.A.max_abs) out.A = SpectrumPeak{std::fabs(accel[i]), static_cast<double>(i) * step};
        out.total_acceleration = out.A;
        return out;
    }
    Oscillator o;
    o.w = 2.0 * std::acos(-1.0) / period;
    o.zeta = zeta;
    o.c = 2.0 * zeta * o.w;
    o.w2 = o.w * o.w;
    o.h = step;
    const double fastest = o.w * (zeta > 1.0 ? zeta + std::sqrt(zeta * zeta - 1.0) : 1.0);
    // Judged as a double before it becomes an int: periods from 1 ms and ratios up to 100 keep
    // it far below the cap for any record step a digitisation uses.
    const double parts = std::ceil(fastest * step / 0.4);
    o.parts = parts >= 1.0 && parts < 1e8 ? static_cast<int>(parts) : parts >= 1e8 ? 100000000 : 1;
    o.hs = step / o.parts;
    o.inverse_parts = 1.0 / o.parts;
    o.s = modal_step(o.w, zeta, o.hs);

    Pass pass;
    step_through(o, accel, pass, nullptr, nullptr);
    SpectrumPeak best[responses];
    bool again = false;
    for (int r = 0; r < responses; ++r) {
        best[r] = pass.grid[r];
        Window *w = pass.windows[r];
        std::sort(w, w + kept, [](const Window &x, const Window &y) { return x.upper > y.upper; });
        for (int i = 0; i < kept && w[i].upper > best[r].max_abs; ++i) {
            const SpectrumPeak got = refine(o, r, w[i]);
            if (got.max_abs > best[r].max_abs) best[r] = got;
        }
        again = again || pass.dropped[r] > best[r].max_abs;
    }
    if (again) {
        double floor[responses];
        for (int r = 0; r < responses; ++r) floor[r] = best[r].max_abs;
        Pass second;
        step_through(o, accel, second, floor, best);
    }
    out.D = best[0];
    out.velocity = best[1];
    out.total_acceleration = best[2];
    out.V = SpectrumPeak{o.w * out.D.max_abs, out.D.time};
    out.A = SpectrumPeak{o.w2 * out.D.max_abs, out.D.time};
    return out;
}

void record_spectrum_compute() {
    RecordSpectrum &rs = record_spectrum;
    const std::vector<double> &periods = spectrum_grid.period, &dampings = spectrum_grid.damping;
    const std::size_t nd = dampings.size(), count = periods.size() * nd;
    rs.ordinates.assign(count, SpectrumOrdinate{});
    // The record's length unit: in for the inch and foot units, m for the others (rec.iunit
    // picks the unit table's column; no model sets it in a spectrum run).
    const char *name = ground_unit_name();
    const bool inches = name[0] == 'i' || name[0] == 'f';
    rec.iunit = inches ? 1 : 2;
    rs.length_per_unit = ground_unit_factor();
    rs.length_unit = inches ? "in" : "m";
    rs.velocity_unit = inches ? "in/sec" : "m/sec";
    // Periods are handed out one at a time, short ones (the most sub-steps) first so that no
    // core is left with a long job at the end; each writes only its own ordinates.
    std::atomic<std::size_t> next{0};
    auto work = [&]() {
        for (std::size_t job; (job = next.fetch_add(1)) < count;) {
            const std::size_t p = job / nd, d = job % nd;
            rs.ordinates[job] = oscillator_peaks(ground.accel, ground.step, periods[p], dampings[d]);
        }
    };
    const unsigned cores = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    rs.threads = static_cast<int>(std::min<std::size_t>(cores, std::max<std::size_t>(count, 1)));
    std::vector<std::thread> helpers;
    for (int t = 1; t < rs.threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers) t.join();
    // Into the units of the table: the scale on every value (its sign does not change a peak's
    // size), lengths per the unit's length.
    const double scale = std::fabs(rec.ground_scale), length = scale * rs.length_per_unit;
    for (SpectrumOrdinate &o : rs.ordinates) {
        o.D.max_abs *= length;
        o.V.max_abs *= length;
        o.velocity.max_abs *= length;
        o.A.max_abs *= scale;
        o.total_acceleration.max_abs *= scale;
    }
}
