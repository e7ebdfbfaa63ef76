// The response to a ground acceleration: each mode's forced motion from rest, line by line.
#include "response/response.h"

#include "frame/frame.h"
#include "ground/ground.h"

#include <cmath>
#include <cstdio>

// The forced response, carried from line to line: each mode's q and q' (from rest at t = 0),
// its exact step, its load factor, and the line it stands at.
static ModalStep steps_of[2];
static ForcedState now;
static double load_factor[2], stiffness_term[2], damping_term[2];
static double ground_unit_to_run = 0;  // record value -> in/sec^2 or m/sec^2, scale included
ShakenPeaks shaken_peaks;
static double spring_k[3];  // the three springs' stiffnesses

// The forced response starts from rest at t = 0 on the time grid's step. The modal equations
// are q'' + 2 zeta w q' + w^2 q = -Gamma ug(t); a free mode (w = 0) is not damped, as in the
// free vibration.
void forced_start() {
    ground_unit_to_run = ground_unit_factor() * rec.ground_scale;
    for (int r = 0; r < 2; ++r) {
        const double w = rec.omega[r];
        steps_of[r] = modal_step(w, rec.damp[r], rec.dt);
        load_factor[r] = -rec.gamma[r] * ground_unit_to_run;
        stiffness_term[r] = w * w;
        damping_term[r] = w > 0.0 ? 2.0 * rec.damp[r] * w : 0.0;
    }
    now = ForcedState{};
    shaken_peaks = ShakenPeaks{};
    spring_stiffness(spring_k);
}

// The record's value (unscaled, file unit) at line `line`: linear between samples, zero after
// the last one. `ending` takes the value a step that ends here sees at its end (the last sample
// itself), else the one a step starting here sees (zero after the last).
static double record_at(std::int32_t line, bool ending) {
    const std::int32_t k = line / ground.parts, j = line % ground.parts;
    const std::int32_t last = static_cast<std::int32_t>(ground.accel.size()) - 1;
    if (k > last || (k == last && (j > 0 || !ending))) return 0.0;
    if (j == 0) return ground.accel[k];
    const double f = static_cast<double>(j) / ground.parts;
    return ground.accel[k] + (ground.accel[k + 1] - ground.accel[k]) * f;
}

// Each mode's q, q' and share of the total acceleration, q'' + Gamma ug: by the mode's own
// equation that is -(2 zeta w q' + w^2 q), the spring and damper forces, no ground term to cancel.
static void values_of(const double (&q)[2], const double (&v)[2], double (&forced)[3][2]) {
    for (int r = 0; r < 2; ++r) {
        forced[0][r] = q[r];
        forced[1][r] = v[r];
        forced[2][r] = -(damping_term[r] * v[r] + stiffness_term[r] * q[r]);
    }
}

ForcedState forced_state() { return now; }

void forced_now(double (&forced)[3][2]) { values_of(now.q, now.v, forced); }

// One step of each mode from line `from.line`, of h seconds, under the load linear from the
// line's value to the value `fraction` of the way to the next line: the exact step again,
// which for h = dt is the step the lines are written with.
static ForcedState stepped(const ForcedState &from, const ModalStep (&s)[2], double fraction) {
    const double p_from = record_at(from.line, false), p_next = record_at(from.line + 1, true);
    const double p_to = fraction == 1.0 ? p_next : p_from + (p_next - p_from) * fraction;
    ForcedState to = from;
    for (int r = 0; r < 2; ++r) {
        const double p0 = load_factor[r] * p_from, p1 = load_factor[r] * p_to;
        to.q[r] = s[r].qq * from.q[r] + s[r].qv * from.v[r] + s[r].q0 * p0 + s[r].q1 * p1;
        to.v[r] = s[r].vq * from.q[r] + s[r].vv * from.v[r] + s[r].v0 * p0 + s[r].v1 * p1;
    }
    to.line = from.line + 1;
    return to;
}

void forced_advance() { now = stepped(now, steps_of, 1.0); }

// The part of a step, tau seconds past a line, by the Taylor series of the exact solution. Each
// mode obeys q'' = p - c q' - k q (c = 2 zeta w, k = w^2) with p linear over the step, so each
// derivative follows from the two before it: d2 = p0 - c v - k q, d3 = p' - c d2 - k v, then
// d(n) = -c d(n-1) - k d(n-2). With r = max(w, |c|), |d(n)| grows at most as (2 r)^n times the
// state's scale, so where r tau <= 1/8 the n-th term is at most (1/4)^n / n! of it: 20 terms
// leave 4e-31, below the rounding of the sum, which is then the exact solution to a few ulps. It
// costs some fifty multiplications a mode, against the exact step's matrix exponential (some
// microseconds), and the search between lines asks for a hundred such parts a peak. False where
// a mode is too fast for the series over tau (a --step coarser than its period allows).
static bool taylor_part(ForcedState &at, double tau) {
    const double p_from = record_at(at.line, false), p_next = record_at(at.line + 1, true);
    for (int r = 0; r < 2; ++r) {
        const double c = damping_term[r], k = stiffness_term[r];
        if (!(std::fmax(std::sqrt(k), std::fabs(c)) * tau <= 0.125)) return false;
    }
    for (int r = 0; r < 2; ++r) {
        const double c = damping_term[r], k = stiffness_term[r];
        const double p0 = load_factor[r] * p_from, slope = load_factor[r] * (p_next - p_from) / rec.dt;
        double before = at.q[r], now = at.v[r];  // d(n-1) and d(n), from n = 1
        double q = before, v = now, factor = 1.0;  // factor: tau^n / n!
        for (int n = 1; n <= 20; ++n) {
            const double next = n == 1 ? p0 - c * now - k * before : n == 2 ? slope - c * now - k * before
                                                                            : -c * now - k * before;
            factor *= tau / n;
            q += now * factor;
            v += next * factor;
            before = now;
            now = next;
        }
        at.q[r] = q;
        at.v[r] = v;
    }
    at.line += 1;  // past the line: a part, never stepped again
    return true;
}

void forced_at(const ForcedState &from, double t, double (&forced)[3][2]) {
    ForcedState at = from;
    // Whole steps up to the line at or before t, then the part of a step that remains.
    while (at.line + 1 < rec.steps && static_cast<double>(at.line + 1) * rec.dt <= t) at = stepped(at, steps_of, 1.0);
    const double tau = t - static_cast<double>(at.line) * rec.dt;
    if (tau > 0.0 && !taylor_part(at, tau)) {
        const ModalStep part[2] = {modal_step_part(rec.omega[0], rec.damp[0], tau),
                                   modal_step_part(rec.omega[1], rec.damp[1], tau)};
        at = stepped(at, part, tau / rec.dt);
    }
    values_of(at.q, at.v, forced);
}

void shaken_values(const double (&q)[2], double (&out)[shaken_count]) {
    // Base shear, the sum of the spring forces K u on both masses: {1}^T K u. Each mode's
    // share is {1}^T K P_r q_r = w_r^2 Gamma_r q_r, the effective mass times w^2 times D.
    const double(&P)[2][2] = rec.vector;
    const double u[2] = {P[0][0] * q[0] + P[0][1] * q[1], P[1][0] * q[0] + P[1][1] * q[1]};
    out[0] = (rec.k[0][0] + rec.k[1][0]) * u[0] + (rec.k[0][1] + rec.k[1][1]) * u[1];
    for (int r = 0; r < 2; ++r) {
        out[1 + r] = q[r];
        out[3 + r] = stiffness_term[r] * rec.gamma[r] * q[r];
    }
    double e[3];
    spring_extensions(u, e);
    for (int k = 0; k < 3; ++k) {
        out[5 + k] = spring_k[k] * e[k] + 0.0;  // a spring of no stiffness carries 0, never -0
        out[8 + k] = e[k];
    }
}

Peak *shaken_peak(int i) {
    ShakenPeaks &p = shaken_peaks;
    Peak *const all[shaken_count] = {&p.shear,           &p.q[0],           &p.q[1],
                                     &p.modal_shear[0],  &p.modal_shear[1], &p.spring_force[0],
                                     &p.spring_force[1], &p.spring_force[2], &p.spring_extension[0],
                                     &p.spring_extension[1], &p.spring_extension[2]};
    return all[i];
}

double modal_deformation(int r) { return shaken_peaks.q[r].exact / std::fabs(rec.gamma[r]); }
