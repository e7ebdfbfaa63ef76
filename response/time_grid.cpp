// The time grid of a run: its step, its length and its number of lines, decided once.
#include "response/response.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "input/input.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

// Thirty-two steps per period of the higher mode draw its sine smoothly and catch each peak
// to within 0.5 % (a sample is at most half a step, pi/32 rad, from the crest:
// 1 - cos(pi/32) = 0.0048). Twelve periods of the lower mode show the beating of the two
// modes and the decay of the damped motion. The record therefore has 32 * 12 = 384 steps per
// unit of frequency ratio omega2/omega1.
static constexpr long double steps_per_higher_period = 32.0L;
static constexpr long double lower_periods_shown = 12.0L;

// The one rule for "a whole number of steps within rounding". A duration, a step and a
// record's interval each carry a few ulps of decimal rounding (half an ulp for a number typed,
// one or two for an interval averaged over a record's span), so a quotient within 4 ulps of a
// whole number is that number: 0.5 / 0.001 is 499.99999999999999 in binary and means 500.
bool whole_within_rounding(long double quotient, long double &whole) {
    whole = std::nearbyint(quotient);
    return std::isfinite(quotient) && std::fabs(quotient - whole) <= 4.0L * DBL_EPSILON * whole;
}

// The whole steps in `quotient`, a quotient within rounding of a whole number counting as
// that number, the rest truncated.
static long double whole_steps(long double quotient) {
    long double whole;
    return whole_within_rounding(quotient, whole) ? whole : std::floor(quotient);
}

// Number of lines as a 32-bit count, or 0 with rec.fault set when `lines` is not a finite
// number that fits one (frequencies about 1e8 apart and beyond): converting such a value to
// an integer would be undefined behaviour.
static std::int32_t line_count(long double lines) {
    if (std::isfinite(lines) && lines > -2147483649.0L && lines < 2147483648.0L)
        return static_cast<std::int32_t>(lines);
    static char why[224];
    // The record's length asked for on the command line is the cause where there is one: the
    // model's own record fits unless its frequencies are far apart.
    if (rec.ground_file != nullptr)
        std::snprintf(why, sizeof why, "the record's interval of %.6g sec needs %.3Le steps of 1/32 of the period "
                                       "of mode 2, more than a 32-bit step count holds", ground.step, lines);
    else if (rec.duration > 0.0)
        std::snprintf(why, sizeof why, "the duration asked for, %g sec, takes %.3Le steps of %g sec, beyond a "
                                       "32-bit step count, so no time history can be written",
                      rec.duration, lines, rec.dt);
    else if (rec.step > 0.0)
        std::snprintf(why, sizeof why, "the step asked for, %g sec, takes %.3Le steps over %g sec, beyond a "
                                       "32-bit step count, so no time history can be written",
                      rec.step, lines, rec.dur);
    else
        std::snprintf(why, sizeof why, "the natural frequencies are too far apart: %.3Le steps exceed a 32-bit "
                                       "step count, so no time history can be written", lines);
    rec.fault = why;
    return 0;
}

// Under a ground-motion record each sample must be a line, so the step divides the record's
// interval: it is that interval split into the fewest equal parts that leave it at most 1/32
// of the period of mode 2, as the free vibration's step is. The record runs to its last
// sample; --duration lengthens it (free vibration after the shaking) or shortens it.
static std::int32_t ground_grid() {
    const long double interval = ground.step;
    const long double finest = (static_cast<long double>(rec.tpi) / rec.omega[1]) / steps_per_higher_period;
    long double parts = std::ceil(interval / finest * (1.0L - 1e-12L));
    // A step asked for must divide the interval, so that every sample stays a line and the
    // exact step for a linearly varying load stays exact.
    if (rec.step > 0.0) {
        const long double asked = interval / rec.step;
        long double asked_parts;
        static char why[320];
        if (!(asked < 2147483647.0L)) {
            std::snprintf(why, sizeof why, "the step asked for, %g sec, cuts the record's interval of %.6g sec into "
                                           "%.3Le steps, more than a 32-bit step count holds", rec.step, ground.step,
                          asked);
            rec.fault = why;
            return 0;
        }
        if (!whole_within_rounding(asked, asked_parts) || !(asked_parts >= 1.0L)) {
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
                std::snprintf(rest, room, "the nearest that does is the interval itself, %.17Lg sec", interval);
            else if (coarser < 2.0L)
                std::snprintf(rest, room, "the nearest that do are %.17Lg sec (1/%.0Lf of it) and the interval itself",
                              interval / finer, finer);
            else
                std::snprintf(rest, room, "the nearest that do are %.17Lg sec (1/%.0Lf of it) and %.17Lg sec (1/%.0Lf)",
                              interval / finer, finer, interval / coarser, coarser);
            rec.fault = why;
            return 0;
        }
        parts = asked_parts;
    }
    if (parts < 1.0L) parts = 1.0L;
    const long double span = static_cast<long double>(ground.accel.size() - 1) * interval;
    const long double duration = rec.duration > 0.0 ? rec.duration : span;
    const long double h = interval / parts;
    const long double lines = whole_steps(duration / h) + 1.0L;
    const std::int32_t count = line_count(parts < 2147483647.0L ? lines : std::fmax(lines, parts));
    if (count == 0) return 0;
    ground.parts = static_cast<std::int32_t>(parts);
    rec.dt = static_cast<double>(h);
    rec.dur = static_cast<double>(duration);
    rec.timed_by = rec.duration > 0.0 ? TimedBy::duration_option : TimedBy::ground_record;

    // A scale may carry the record beyond double range, where no response can be computed.
    if (!std::isfinite(ground.pga * ground_unit_factor())) {
        static char too_large[200];
        std::snprintf(too_large, sizeof too_large, "the record's peak (in %s, scaled by %g) is beyond double range "
                                                   "in %s", ground_unit_name(), rec.ground_scale,
                      unit_system().base_acceleration);
        rec.fault = too_large;
        return 0;
    }
    // A peak above 2 g is beyond any recorded shaking of note: most likely the record is in
    // cm/s2 or in/s2 read as g, or a scale meant for another unit.
    const double pga_in_g = ground_pga_in_g();
    if (pga_in_g > 2.0)
        note("peak ground acceleration %.3g g: %s", pga_in_g,
             ground.at2 ? "are the record's values in g, as its header says?"
             : rec.ground_scale != 1.0 ? "are --ground-units and --ground-scale right?" : "is --ground-units right?");
    return count;
}

void time_grid() {
    // Each expression is carried in extended precision and rounded when stored. That gives
    // 384 r steps for most whole frequency ratios r where doubles would give one fewer (ratio
    // 4: 1536, not 1535), but not for all: r = 11, 17, 21, 22, 25, 27, 29 and 34 (frequencies
    // exactly 1 and r) still give 384 r - 1. The count is the truncated quotient either way, so
    // the last step always lies within twelve lower periods.
    // A rigid-body mode (zero frequency: a free mass, or two masses joined only to each other)
    // has no period: the record then spans twelve periods of the elastic mode instead. A
    // duration asked for on the command line replaces either; the step stays, so the record's
    // first lines are those of the default one.
    const bool rigid = rec.omega[0] == 0.0, asked = rec.duration > 0.0;
    rec.dt = rec.step > 0.0 ? rec.step
                            : static_cast<double>((1.0L / (static_cast<long double>(rec.omega[1]) / rec.tpi)) /
                                                  steps_per_higher_period);
    rec.dur = asked ? rec.duration
                    : static_cast<double>(lower_periods_shown /
                                          (static_cast<long double>(rec.omega[rigid ? 1 : 0]) / rec.tpi));
    rec.timed_by = asked ? TimedBy::duration_option : rigid ? TimedBy::higher_mode : TimedBy::lower_mode;
    const long double quotient = static_cast<long double>(rec.dur) / rec.dt;
    std::int32_t steps = 0;
    if (rec.ground_file != nullptr) {
        steps = ground_grid();
    } else if (asked || rec.step > 0.0) {
        // A record asked for runs from 0 to its duration inclusive, so that the line the user
        // wants (t = 0.5 with --step=0.001 --duration=0.5) is there.
        steps = line_count(whole_steps(quotient) + 1.0L);
    } else {
        steps = line_count(quotient);
    }
    if (rec.fault != nullptr) return;
    rec.steps = steps == 0 ? 1 : steps;  // a record shorter than one step: the release state
    // Six significant digits of time, unless consecutive steps would then print the same time.
    rec.time_decimals = response_time_decimals(rec.dt, rec.steps);
}
