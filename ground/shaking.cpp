// The time history under a ground acceleration: the time grid, and each mode's forced response.
#include "ground/ground.h"

#include "frame/frame.h"

#include <cmath>
#include <cstdio>

// The state of the forced response, carried from line to line: each mode's q and q' (from
// rest at t = 0), its exact step, its load factor, and where the line falls in the record.
static ModalStep steps_of[2];
static double forced_q[2], forced_v[2], load_factor[2], stiffness_term[2], damping_term[2];
static std::int32_t sample = 0, part = 0;  // line = sample * parts + part
static double ground_unit_to_run = 0;       // record value -> in/sec^2 or m/sec^2, scale included

// The time grid. Each sample must be a line, so the step divides the record's interval; it is
// that interval split into the fewest equal parts that leave it at most 1/32 of the period of
// mode 2, as the free vibration's step is (a crest is then caught within 0.5 %). The record
// runs to its last sample; --duration lengthens it (free vibration after the shaking) or
// shortens it. Lines are t = s h for s = 0 .. n: n is the number of whole steps in the
// duration, a quotient within rounding of a whole number counting as that number.
std::int32_t ground_time_grid() {
    const long double interval = ground.step;
    const long double finest = (static_cast<long double>(rec.tpi) / rec.omega[1]) / 32.0L;
    const long double ratio = interval / finest;
    long double parts = std::ceil(ratio * (1.0L - 1e-12L));
    // A step asked for must divide the interval, so that every sample stays a line and the
    // exact step for a linearly varying load stays exact.
    if (rec.step > 0.0) {
        const long double asked = interval / rec.step, asked_parts = std::nearbyint(asked);
        static char why[320];
        if (!(asked < 2147483647.0L)) {
            std::snprintf(why, sizeof why, "the step asked for, %g sec, cuts the record's interval of %.6g sec into "
                                           "%.3Le steps, more than a 32-bit step count holds", rec.step, ground.step,
                          asked);
            rec.fault = why;
            return 0;
        }
        if (!(asked_parts >= 1.0L && std::fabs(asked - asked_parts) <= 1e-9L * asked_parts)) {
            // The steps that do divide it are interval / n: name the one just finer than asked
            // and, when the interval holds more than one of the step asked for, the one just
            // coarser, each with digits enough to be typed back.
            const long double finer = std::ceil(asked), coarser = std::floor(asked);
            const int said = std::snprintf(why, sizeof why, "the step asked for, %g sec, does not divide the record's "
                                           "interval of %.6g sec into whole steps; ", rec.step, ground.step);
            const std::size_t used = said > 0 && said < static_cast<int>(sizeof why) ? static_cast<std::size_t>(said)
                                                                                    : sizeof why - 1;
            char *const rest = why + used;
            const std::size_t room = sizeof why - used;
            if (coarser < 1.0L)
                std::snprintf(rest, room, "the nearest that does is the interval itself, %.12Lg sec", interval);
            else if (coarser < 2.0L)
                std::snprintf(rest, room, "the nearest that do are %.12Lg sec (1/%.0Lf of it) and the interval itself",
                              interval / finer, finer);
            else
                std::snprintf(rest, room, "the nearest that do are %.12Lg sec (1/%.0Lf of it) and %.12Lg sec (1/%.0Lf)",
                              interval / finer, finer, interval / coarser, coarser);
            rec.fault = why;
            return 0;
        }
        parts = asked_parts;
    }
    const long double span = static_cast<long double>(ground.accel.size() - 1) * interval;
    const long double duration = rec.duration > 0.0 ? rec.duration : span;
    const long double h = interval / (parts < 1.0L ? 1.0L : parts);
    const long double quotient = duration / h;
    const long double whole = std::fabs(quotient - std::round(quotient)) <= 1e-9L * quotient
                                  ? std::round(quotient) : std::floor(quotient);
    if (!(parts < 2147483647.0L && whole + 1.0L < 2147483647.0L)) {
        static char why[200];
        std::snprintf(why, sizeof why, "the record's interval of %.6g sec needs %.3Le steps of 1/32 of the period "
                                       "of mode 2, more than a 32-bit step count holds", ground.step, whole + 1.0L);
        rec.fault = why;
        return 0;
    }
    ground.parts = parts < 1.0L ? 1 : static_cast<std::int32_t>(parts);
    rec.dt = static_cast<double>(h);
    rec.dur = static_cast<double>(duration);

    // A scale may carry the record beyond double range, where no response can be computed.
    if (!std::isfinite(ground.pga * ground_unit_factor())) {
        static char too_large[200];
        std::snprintf(too_large, sizeof too_large, "the record's peak (in %s, scaled by %g) is beyond double range "
                                                   "in %s", ground_unit_name(), rec.ground_scale,
                      rec.iunit == 1 ? "in/sec^2" : "m/sec^2");
        rec.fault = too_large;
        return 0;
    }
    // A peak above 2 g is beyond any recorded shaking of note: most likely the record is in
    // cm/s2 or in/s2 read as g, or a scale meant for another unit.
    const double pga_in_g = ground.pga * ground_unit_in_g();
    if (pga_in_g > 2.0)
        note("peak ground acceleration %.3g g: %s", pga_in_g,
             ground.at2 ? "are the record's values in g, as its header says?"
             : rec.ground_scale != 1.0 ? "are --ground-units and --ground-scale right?" : "is --ground-units right?");

    // The modal equations q'' + 2 zeta w q' + w^2 q = -Gamma ug(t), from rest; a free mode
    // (w = 0) is not damped, as in the free vibration.
    ground_unit_to_run = ground_unit_factor() * rec.ground_scale;
    for (int r = 0; r < 2; ++r) {
        const double w = rec.omega[r];
        steps_of[r] = modal_step(w, rec.damp[r], rec.dt);
        load_factor[r] = -rec.gamma[r] * ground_unit_to_run;
        stiffness_term[r] = w * w;
        damping_term[r] = w > 0.0 ? 2.0 * rec.damp[r] * w : 0.0;
        forced_q[r] = forced_v[r] = 0.0;
        ground.peak_q[r] = ground.peak_modal_shear[r] = -1.0;
    }
    ground.peak_shear = -1.0;
    sample = part = 0;
    return static_cast<std::int32_t>(whole) + 1;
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
    const double shear = (rec.k[0][0] + rec.k[1][0]) * u0 + (rec.k[0][1] + rec.k[1][1]) * u1;
    if (std::fabs(shear) > ground.peak_shear) {
        ground.peak_shear = std::fabs(shear);
        ground.peak_shear_step = line;
    }
    for (int r = 0; r < 2; ++r) {
        const double size = std::fabs(q[r]), modal_shear = std::fabs(stiffness_term[r] * rec.gamma[r] * q[r]);
        if (size > ground.peak_q[r]) {
            ground.peak_q[r] = size;
            ground.peak_q_step[r] = line;
        }
        if (modal_shear > ground.peak_modal_shear[r]) {
            ground.peak_modal_shear[r] = modal_shear;
            ground.peak_modal_shear_step[r] = line;
        }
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
