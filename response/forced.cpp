// The response to a ground acceleration: each mode's forced motion from rest, line by line.
#include "response/response.h"

#include "frame/frame.h"
#include "ground/ground.h"

#include <cmath>
#include <cstdio>

// The state of the forced response, carried from line to line: each mode's q and q' (from
// rest at t = 0), its exact step, its load factor, and where the line falls in the record.
static ModalStep steps_of[2];
static double forced_q[2], forced_v[2], load_factor[2], stiffness_term[2], damping_term[2];
static std::int32_t sample = 0, part = 0;  // line = sample * parts + part
static double ground_unit_to_run = 0;       // record value -> in/sec^2 or m/sec^2, scale included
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
        forced_q[r] = forced_v[r] = 0.0;
    }
    shaken_peaks = ShakenPeaks{};
    spring_stiffness(spring_k);
    sample = part = 0;
}

// The record's value (unscaled, file unit) at line `sample * parts + part`: linear between
// samples, zero after the last one. `ending` takes the value a step that ends here sees at its
// end (the last sample itself), else the one a step starting here sees (zero after the last).
static double record_at(std::int32_t k, std::int32_t j, bool ending) {
    const std::int32_t last = static_cast<std::int32_t>(ground.accel.size()) - 1;
    if (k > last || (k == last && (j > 0 || !ending))) return 0.0;
    if (j == 0) return ground.accel[k];
    const double f = static_cast<double>(j) / ground.parts;
    return ground.accel[k] + (ground.accel[k + 1] - ground.accel[k]) * f;
}

void ground_step(double (&q)[2], double (&v)[2], double (&a)[2]) {
    const std::int32_t line = sample * ground.parts + part;
    // The forced response joins the free one; the total acceleration of a mass is
    // sum over modes of P (q'' + Gamma ug), and by the mode's own equation q'' + Gamma ug is
    // -(2 zeta w q' + w^2 q): the spring and damper forces, no ground term to cancel.
    for (int r = 0; r < 2; ++r) {
        q[r] += forced_q[r];
        v[r] += forced_v[r];
        a[r] -= damping_term[r] * forced_v[r] + stiffness_term[r] * forced_q[r];
    }
    // Base shear, the sum of the spring forces K u on both masses: {1}^T K u. Each mode's
    // share is {1}^T K P_r q_r = w_r^2 Gamma_r q_r, the effective mass times w^2 times D.
    const double(&P)[2][2] = rec.vector;
    const double u0 = P[0][0] * q[0] + P[0][1] * q[1], u1 = P[1][0] * q[0] + P[1][1] * q[1];
    peak_take(shaken_peaks.shear, (rec.k[0][0] + rec.k[1][0]) * u0 + (rec.k[0][1] + rec.k[1][1]) * u1, line);
    const double u[2] = {u0, u1};
    double e[3];
    spring_extensions(u, e);
    for (int k = 0; k < 3; ++k) {
        peak_take(shaken_peaks.spring_extension[k], e[k], line);
        peak_take(shaken_peaks.spring_force[k], spring_k[k] * e[k], line);
    }
    for (int r = 0; r < 2; ++r) {
        peak_take(shaken_peaks.q[r], q[r], line);
        peak_take(shaken_peaks.modal_shear[r], stiffness_term[r] * rec.gamma[r] * q[r], line);
    }
    // On to the next line: the load over the step is linear from here to there.
    std::int32_t next_sample = sample, next_part = part + 1;
    if (next_part == ground.parts) {
        ++next_sample;
        next_part = 0;
    }
    const double from = record_at(sample, part, false), to = record_at(next_sample, next_part, true);
    for (int r = 0; r < 2; ++r) {
        const ModalStep &s = steps_of[r];
        const double p0 = load_factor[r] * from, p1 = load_factor[r] * to;
        const double q1 = s.qq * forced_q[r] + s.qv * forced_v[r] + s.q0 * p0 + s.q1 * p1;
        forced_v[r] = s.vq * forced_q[r] + s.vv * forced_v[r] + s.v0 * p0 + s.v1 * p1;
        forced_q[r] = q1;
    }
    sample = next_sample;
    part = next_part;
}

double modal_deformation(int r) { return shaken_peaks.q[r].max_abs / std::fabs(rec.gamma[r]); }
