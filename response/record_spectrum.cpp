// A record's response spectrum: each oscillator stepped exactly, its peaks found between samples.
#include "response/record_spectrum.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "response/response.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#include <windows.h>
#endif

RecordSpectrum record_spectrum;

// How the peaks are found. The record is linear between samples, so from sample to sample the
// oscillator's state follows the exact modal step (ground/recurrence.cpp), and within a step the
// response is known in closed form: the particular solution of a linear load plus free motion,
//     q(tau) = qp(tau) + x(tau),  qp = (p0 + s tau) / w^2 - 2 zeta s / w^3,  p = -ug, s its slope,
// x the free motion from x0 = q - qp(0), y0 = q' - s / w^2.
// A first pass bounds every step's largest |q|, |q'| and total acceleration -(c q' + w^2 q)
// (c = 2 zeta w) from the state at its start, without looking inside:
//  - below critical damping x = R e^(-zeta w tau) cos(wd tau - phi) with
//    R^2 = x0^2 + ((y0 + zeta w x0) / wd)^2, so |x| <= R, |x'| <= w R and |c x' + w^2 x| <= w^2 R
//    (the amplitude of each is R times |lambda|^k, |lambda| = w, and |w^2 + c lambda| = w^2);
//  - at and above it x = e^(-a tau) (x0 cosh(b tau) + (y0 + a x0) sinh(b tau) / b), a = zeta w
//    >= b, so |x| <= |x0| + h |y0 + a x0| and |x'| <= |y0| + h |w^2 x0 + a y0|;
//  - the particular part is linear within the step: its largest size is at an end.
// The bound U of each step is at least its largest value. The `kept` steps of largest bound are
// kept per response; then, largest bound first, every kept step whose bound exceeds the best
// value found so far is searched. Once a step left out had a bound above the result (a record
// with many crests of nearly one size), the oscillator is stepped again and every step whose
// bound beats the best is searched on the way: the peak is never a step's that was not searched.
// Searching a step: it is cut into m equal sub-steps, the fewest that keep |lambda| hs <= 0.4
// (lambda the fastest rate of the free motion: w, or w (zeta + sqrt(zeta^2 - 1)) above critical),
// sixteen or more per period. The state is carried across them by an 18-term Taylor series of
// the exact solution (|lambda| tau <= 0.4: 0.4^18/18! < 1e-23 of the largest term); each
// sub-step point that is a local maximum of |f| brackets a crest within a sub-step of it, and
// largest_between finds it to double precision on the same series (one crest in two sub-steps:
// the grid samples the fastest motion sixteen times a period).
namespace {

constexpr int kept = 6;            // steps kept per response in the first pass
constexpr int taylor_terms = 18;
constexpr int responses = 3;       // q, q', total acceleration

struct Oscillator {
    double w = 0, zeta = 0, c = 0, w2 = 0, a = 0, wd = 0;  // c = 2 zeta w, a = zeta w, wd = w sqrt(1 - zeta^2)
    double h = 0, hs = 0;                                  // the record's step and the search's sub-step
    int parts = 1;
    ModalStep s{};  // over the record's step
};

// A point of a step: its time, the state and the load p = -ug with its slope over the step.
struct GridPoint {
    double t = 0, q = 0, v = 0, p = 0, slope = 0;
};

// The derivatives of q at a point, from the equation of motion with a linear load:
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

// The Taylor series of response r from a point: f(t0 + tau) = sum c[k] tau^k.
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
double series_at(const Series &s, double t) {
    const double tau = t - s.t0;
    double f = s.c[taylor_terms - 1];
    for (int k = taylor_terms - 2; k >= 0; --k) f = f * tau + s.c[k];
    return f;
}
struct Piecewise {
    Series a, b;
    double split = 0;  // b's start
};
double piecewise_value(double t, const void *context) {
    const Piecewise &p = *static_cast<const Piecewise *>(context);
    return series_at(t < p.split ? p.a : p.b, t);
}

// The exact largest |f| of response r over the step that starts at `start`.
SpectrumPeak search_step(const Oscillator &o, int r, const GridPoint &start) {
    const int m = o.parts;
    std::vector<GridPoint> g(static_cast<std::size_t>(m) + 1);
    g[0] = start;
    for (int j = 0; j < m; ++j) {
        // The next point from this one's series; the last exactly at the step's end.
        const GridPoint &x = g[static_cast<std::size_t>(j)];
        const Series sq = series_of(o, 0, x), sv = series_of(o, 1, x);
        const double t = j + 1 == m ? start.t + o.h : start.t + (j + 1) * o.hs;
        g[static_cast<std::size_t>(j) + 1] = GridPoint{t, series_at(sq, t), series_at(sv, t),
                                                       start.p + start.slope * (t - start.t), start.slope};
    }
    SpectrumPeak best{-1, start.t};
    std::vector<double> f(static_cast<std::size_t>(m) + 1);
    for (std::size_t j = 0; j <= static_cast<std::size_t>(m); ++j) {
        f[j] = std::fabs(value_of(o, r, g[j].q, g[j].v));
        if (f[j] > best.max_abs) best = SpectrumPeak{f[j], g[j].t};
    }
    for (int j = 0; j <= m; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        if ((j > 0 && f[u - 1] > f[u]) || (j < m && f[u + 1] > f[u])) continue;  // not a local maximum
        const int lo = std::max(j - 1, 0), hi = std::min(j + 1, m);
        Piecewise p;
        p.a = series_of(o, r, g[static_cast<std::size_t>(lo)]);
        p.b = series_of(o, r, g[static_cast<std::size_t>(std::min(lo + 1, m - 1))]);
        p.split = g[static_cast<std::size_t>(std::min(lo + 1, m - 1))].t;
        SpectrumPeak got;
        got.max_abs = largest_between(piecewise_value, &p, g[static_cast<std::size_t>(lo)].t,
                                      g[static_cast<std::size_t>(hi)].t, got.time);
        if (got.max_abs > best.max_abs) best = got;
    }
    return best;
}

// A step kept for the search: its bound and its start.
struct Candidate {
    double upper = -1;
    GridPoint start;
};

// What one pass over the record leaves per response: the steps kept and the largest bound of
// those left out.
struct Pass {
    Candidate kept_steps[responses][kept];
    double lowest[responses] = {-1, -1, -1};   // the smallest bound kept
    double dropped[responses] = {-1, -1, -1};
};

// Steps the oscillator over the record, bounding each step. Without `floor` the `kept` steps of
// largest bound are kept in `pass`; with it, every step whose bound exceeds floor[r] is searched
// at once and floor[r] (with its time in found[r]) raised to what it finds.
template <bool underdamped>
void step_through(const Oscillator &o, const std::vector<double> &accel, Pass &pass, double *floor, SpectrumPeak *found) {
    const std::size_t n = accel.size();
    const double inv_w2 = 1.0 / o.w2, shift = o.c * inv_w2 * inv_w2, inv_wd = underdamped ? 1.0 / o.wd : 0.0;
    const double eighth = o.h * o.h / 8;
    // Below critical: the free part's bound for q, q' and the total acceleration per unit of R,
    // and for their second derivatives (each w^2 times more).
    const double scale[responses] = {1.0, o.w, o.w2};
    // Their reciprocals, for the test of a step against the steps kept (no division per step).
    const double inv_h = 1.0 / o.h;
    double inv_scale[responses], inv_curved[responses];
    for (int r = 0; r < responses; ++r) {
        inv_scale[r] = 1.0 / scale[r];
        inv_curved[r] = 1.0 / (eighth * o.w2 * scale[r]);
    }
    // The curvature bound per unit of R is below the envelope's when w^2 h^2 / 8 < 1.
    const bool curvature_first = eighth * o.w2 < 1.0;
    bool skipped = false;  // a step passed by the test above: left out with a bound below the smallest kept
    double q = 0, v = 0;
    double f0[responses] = {0, 0, 0};  // |f| at the step's start
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double p0 = -accel[i], p1 = -accel[i + 1], slope = (p1 - p0) * inv_h;
        const double qn = o.s.qq * q + o.s.qv * v + o.s.q0 * p0 + o.s.q1 * p1;
        const double vn = o.s.vq * q + o.s.vv * v + o.s.v0 * p0 + o.s.v1 * p1;
        const double f1[responses] = {std::fabs(qn), std::fabs(vn), std::fabs(o.c * vn + o.w2 * qn)};
        const double qp0 = p0 * inv_w2 - slope * shift, qp1 = p1 * inv_w2 - slope * shift, vp = slope * inv_w2;
        const double x0 = q - qp0, y0 = v - vp;
        if (underdamped && curvature_first && floor == nullptr && pass.lowest[0] >= 0 && pass.lowest[1] >= 0 &&
            pass.lowest[2] >= 0) {
            // Where a step is a small part of a period the bound from the ends and the curvature
            // is the tighter, and needs no forced part: most steps are passed on it alone.
            const double y = (y0 + o.a * x0) * inv_wd, R2 = x0 * x0 + y * y;
            bool beats = false;
            for (int r = 0; r < responses; ++r) {
                const double need = (pass.lowest[r] - std::max(f0[r], f1[r])) * inv_curved[r];
                beats = beats || need < 0 || R2 * (1 - 1e-12) > need * need;
            }
            if (!beats) {
                for (int r = 0; r < responses; ++r) f0[r] = f1[r];
                skipped = true;
                q = qn;
                v = vn;
                continue;
            }
        }
        // The forced part's largest size over the step (it is linear), per response.
        const double forced[responses] = {std::max(std::fabs(qp0), std::fabs(qp1)), std::fabs(vp),
                                          std::max(std::fabs(o.c * vp + o.w2 * qp0), std::fabs(o.c * vp + o.w2 * qp1))};
        // Two bounds of each response over the step, the smaller kept: the forced part plus the
        // free part's size (tight where the step spans much of a period), and the larger end
        // plus h^2/8 of the largest f'' (the straight line between the ends misses the curve by
        // no more; tight where the step is a small part of a period). f'' is the free part's alone.
        double envelope[responses], curvature[responses];
        if (underdamped) {
            const double y = (y0 + o.a * x0) * inv_wd, R2 = x0 * x0 + y * y;
            // Most steps cannot beat the steps kept: each bound is at most the smallest kept
            // when R is at most `need`, judged on R^2 without the square root. Such a step is
            // counted as left out with the smallest bound kept, which is at least its own.
            if (floor == nullptr && pass.lowest[0] >= 0 && pass.lowest[1] >= 0 && pass.lowest[2] >= 0) {
                bool beats = false;
                for (int r = 0; r < responses; ++r) {
                    const double need = std::max((pass.lowest[r] - forced[r]) * inv_scale[r],
                                                 (pass.lowest[r] - std::max(f0[r], f1[r])) * inv_curved[r]);
                    beats = beats || need < 0 || R2 * (1 - 1e-12) > need * need;
                }
                if (!beats) {
                    for (int r = 0; r < responses; ++r) f0[r] = f1[r];
                    skipped = true;
                    q = qn;
                    v = vn;
                    continue;
                }
            }
            const double R = std::sqrt(R2);
            for (int r = 0; r < responses; ++r) {
                envelope[r] = scale[r] * R;
                curvature[r] = o.w2 * scale[r] * R;
            }
        } else {
            // The free part's derivatives at the start, e[k], and |x^(k)| <= |e[k]| + h |e[k+1] + a e[k]|.
            double e[5] = {x0, y0, 0, 0, 0};
            for (int k = 2; k < 5; ++k) e[k] = -o.c * e[k - 1] - o.w2 * e[k - 2];
            double b[4];
            for (int k = 0; k < 4; ++k) b[k] = std::fabs(e[k]) + o.h * std::fabs(e[k + 1] + o.a * e[k]);
            envelope[0] = b[0], envelope[1] = b[1], envelope[2] = o.c * b[1] + o.w2 * b[0];
            curvature[0] = b[2], curvature[1] = b[3], curvature[2] = o.c * b[3] + o.w2 * b[2];
        }
        const GridPoint start{static_cast<double>(i) * o.h, q, v, p0, slope};
        for (int r = 0; r < responses; ++r) {
            // Rounding of the bound's own arithmetic: a few ulps of its terms.
            const double bound = std::min(forced[r] + envelope[r], std::max(f0[r], f1[r]) + eighth * curvature[r]) *
                                 (1 + 1e-14);
            f0[r] = f1[r];
            if (floor != nullptr) {
                if (!(bound > floor[r])) continue;
                const SpectrumPeak got = search_step(o, r, start);
                if (got.max_abs > floor[r]) floor[r] = got.max_abs, found[r] = got;
                continue;
            }
            if (!(bound > pass.lowest[r])) {
                pass.dropped[r] = std::max(pass.dropped[r], bound);
                continue;
            }
            Candidate *low = std::min_element(pass.kept_steps[r], pass.kept_steps[r] + kept,
                                              [](const Candidate &x, const Candidate &y) { return x.upper < y.upper; });
            pass.dropped[r] = std::max(pass.dropped[r], low->upper);
            *low = Candidate{bound, start};
            pass.lowest[r] = std::min_element(pass.kept_steps[r], pass.kept_steps[r] + kept,
                                              [](const Candidate &x, const Candidate &y) { return x.upper < y.upper; })->upper;
        }
        q = qn;
        v = vn;
    }
    // The smallest bound kept only grows: it is at least every bound a test above passed by.
    if (skipped)
        for (int r = 0; r < responses; ++r) pass.dropped[r] = std::max(pass.dropped[r], pass.lowest[r]);
}

void pass_over(const Oscillator &o, const std::vector<double> &accel, Pass &pass, double *floor, SpectrumPeak *found) {
    if (o.zeta < 1.0) step_through<true>(o, accel, pass, floor, found);
    else step_through<false>(o, accel, pass, floor, found);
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
    o.a = zeta * o.w;
    o.w2 = o.w * o.w;
    o.wd = zeta < 1.0 ? o.w * std::sqrt(1.0 - zeta * zeta) : 0.0;
    o.h = step;
    const double fastest = o.w * (zeta > 1.0 ? zeta + std::sqrt(zeta * zeta - 1.0) : 1.0);
    // Judged as a double before it becomes an int: periods from 1 ms and ratios up to 100 keep
    // it far below the cap for any record step a digitisation uses.
    const double parts = std::ceil(fastest * step / 0.4);
    o.parts = parts >= 1.0 && parts < 1e8 ? static_cast<int>(parts) : parts >= 1e8 ? 100000000 : 1;
    o.hs = step / o.parts;
    o.s = modal_step(o.w, zeta, step);

    Pass pass;
    pass_over(o, accel, pass, nullptr, nullptr);
    SpectrumPeak best[responses];
    bool again = false;
    for (int r = 0; r < responses; ++r) {
        Candidate *c = pass.kept_steps[r];
        std::sort(c, c + kept, [](const Candidate &x, const Candidate &y) { return x.upper > y.upper; });
        for (int i = 0; i < kept && c[i].upper > best[r].max_abs; ++i) {
            const SpectrumPeak got = search_step(o, r, c[i].start);
            if (got.max_abs > best[r].max_abs) best[r] = got;
        }
        again = again || pass.dropped[r] > best[r].max_abs;
    }
    if (again) {
        double floor[responses];
        for (int r = 0; r < responses; ++r) floor[r] = best[r].max_abs;
        Pass second;
        pass_over(o, accel, second, floor, best);
    }
    out.D = best[0];
    out.velocity = best[1];
    out.total_acceleration = best[2];
    out.V = SpectrumPeak{o.w * out.D.max_abs, out.D.time};
    out.A = SpectrumPeak{o.w2 * out.D.max_abs, out.D.time};
    return out;
}

// Runs `work` on every core (at most one per job and 16), this thread among them. MinGW-w64's
// win32 thread model has no std::thread: there the helpers are Windows threads.
template <class Work> static void run_on_all_cores(Work &work, std::size_t jobs) {
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const unsigned cores = std::max(1u, std::min(16u, static_cast<unsigned>(info.dwNumberOfProcessors)));
#else
    const unsigned cores = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
#endif
    record_spectrum.threads = static_cast<int>(std::min<std::size_t>(cores, std::max<std::size_t>(jobs, 1)));
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
    std::vector<HANDLE> helpers;
    auto start = [](LPVOID w) -> DWORD {
        (*static_cast<Work *>(w))();
        return 0;
    };
    for (int t = 1; t < record_spectrum.threads; ++t)
        if (HANDLE h = CreateThread(nullptr, 0, start, &work, 0, nullptr)) helpers.push_back(h);
    work();
    for (HANDLE h : helpers) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
#else
    std::vector<std::thread> helpers;
    for (int t = 1; t < record_spectrum.threads; ++t) helpers.emplace_back(std::ref(work));
    work();
    for (std::thread &t : helpers) t.join();
#endif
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
    run_on_all_cores(work, count);
    // Into the units of the table: the scale on every value (its sign does not change a peak's
    // size), lengths per the unit's length.
    const double scale = std::fabs(rec.ground_scale), length = scale * rs.length_per_unit;
    for (SpectrumOrdinate &o : rs.ordinates) {
        o.D.max_abs *= length;
        o.V.max_abs *= length;
        o.velocity.max_abs *= length;
        o.A.max_abs *= scale;
        o.total_acceleration.max_abs *= scale;
        // A record scaled near the top of double range takes a response beyond it: no table then.
        for (double x : {o.D.max_abs, o.V.max_abs, o.A.max_abs, o.velocity.max_abs, o.total_acceleration.max_abs})
            if (!std::isfinite(x)) rec.fault = "the response spectrum leaves double range (is --ground-scale right?)";
    }
}
