// Ground shaking: the units of a record, the exact modal recurrence against independent
// solutions, and whole runs under constant, ramp and recorded ground accelerations.
#include "harness.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "response/response.h"
#include "results/results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>
#include <vector>

namespace {

// Each unit's factor to the run's acceleration unit: in/sec^2 in English runs, m/sec^2 in
// metric ones, with 1 g = 386 in/sec^2 (the mass constant) and 9.80665 m/sec^2.
TEST(GroundUnits, FactorToTheRunsAccelerationUnit) {
    const struct {
        int iunit;
        const char *unit;
        double factor;
    } rows[] = {{2, "g", 9.80665},      {1, "g", 386.0},     {2, "m/s2", 1.0},        {1, "m/s2", 39.37007874015748},
                {2, "cm/s2", 0.01},     {1, "cm/s2", 0.3937007874015748}, {2, "in/s2", 0.0254}, {1, "in/s2", 1.0},
                {2, "ft/s2", 0.3048},   {1, "ft/s2", 12.0}};
    for (const auto &r : rows) {
        rec = AnalysisRecord{};
        rec.iunit = r.iunit;
        rec.mscale = r.iunit == 1 ? 386.0 : 1.0;
        ASSERT_TRUE(ground_unit_parse(r.unit)) << r.unit;
        EXPECT_STREQ(ground_unit_name(), r.unit);
        EXPECT_NEAR(ground_unit_factor(), r.factor, 1e-15 * r.factor) << r.unit << " in run " << r.iunit;
    }
    // Spelled otherwise, a unit is refused and the one given before stays.
    for (const char *wrong : {"G", "gal", "m/s^2", "", "g "}) EXPECT_FALSE(ground_unit_parse(wrong)) << wrong;
    EXPECT_STREQ(ground_unit_name(), "ft/s2");
    rec = AnalysisRecord{};
    EXPECT_EQ(ground_unit_factor(), 0.0);
}

// The exact step against classical fourth-order Runge-Kutta in long double with 4000 sub-steps
// per step, over 40 steps of a random piecewise-linear load, for each kind of damping the
// program accepts and a free mode. The deviation is measured against the response's size.
TEST(GroundRecurrence, MatchesAFineStepIntegratorForEveryKindOfDamping) {
    const struct {
        double omega, zeta;
    } modes[] = {{2.0, 0.05}, {2.0, 0.0}, {2.0, 1.0}, {2.0, 1.0 + 1e-9}, {2.0, 2.5}, {2.0, 20.0},
                 {2.0, -0.05}, {2.0, -1.0}, {2.0, -1.5}, {0.0, 0.05}, {0.0, -3.0}, {150.0, 0.3}};
    const double h = 0.05;
    Rng rng{7};
    std::vector<double> load(41);
    for (double &p : load) p = 2.0 * rng.unit() - 1.0;
    for (const auto &m : modes) {
        const ModalStep s = modal_step(m.omega, m.zeta, h);
        double q = 0.3, v = -0.2;  // a state the load meets, not rest: all eight coefficients count
        long double Q = q, V = v;
        const long double w = m.omega, c = 2.0L * m.zeta * m.omega;
        double worst = 0.0, size = 0.0;
        for (std::size_t i = 0; i + 1 < load.size(); ++i) {
            const double q1 = s.qq * q + s.qv * v + s.q0 * load[i] + s.q1 * load[i + 1];
            v = s.vq * q + s.vv * v + s.v0 * load[i] + s.v1 * load[i + 1];
            q = q1;
            const int sub = 4000;
            const long double dt = static_cast<long double>(h) / sub;
            auto p = [&](long double tau) { return load[i] + (load[i + 1] - load[i]) * (tau / h); };
            auto f = [&](long double x, long double y, long double tau, long double &dx, long double &dy) {
                dx = y;
                dy = p(tau) - c * y - w * w * x;
            };
            for (int k = 0; k < sub; ++k) {
                const long double t0 = k * dt;
                long double a1, b1, a2, b2, a3, b3, a4, b4;
                f(Q, V, t0, a1, b1);
                f(Q + dt / 2 * a1, V + dt / 2 * b1, t0 + dt / 2, a2, b2);
                f(Q + dt / 2 * a2, V + dt / 2 * b2, t0 + dt / 2, a3, b3);
                f(Q + dt * a3, V + dt * b3, t0 + dt, a4, b4);
                Q += dt / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
                V += dt / 6 * (b1 + 2 * b2 + 2 * b3 + b4);
            }
            size = std::max({size, std::fabs(static_cast<double>(Q)), std::fabs(static_cast<double>(V))});
            worst = std::max({worst, std::fabs(q - static_cast<double>(Q)), std::fabs(v - static_cast<double>(V))});
            if (std::isnan(q) || std::isnan(v)) worst = NAN;
        }
        EXPECT_LE(worst, 1e-11 * size) << "omega " << m.omega << ", zeta " << m.zeta;
    }
    // A free mode is the double integral of the load: q(h) = h^2 (p0/3 + p1/6), v(h) = h (p0 + p1)/2.
    const ModalStep free = modal_step(0.0, 0.05, h);
    EXPECT_DOUBLE_EQ(free.qq, 1.0);
    EXPECT_DOUBLE_EQ(free.qv, h);
    EXPECT_DOUBLE_EQ(free.q0, h * h / 3);
    EXPECT_DOUBLE_EQ(free.q1, h * h / 6);
    EXPECT_DOUBLE_EQ(free.v0, h / 2);
    EXPECT_DOUBLE_EQ(free.v1, h / 2);
}

// Lines of a response file as (t, mass 1, mass 2).
std::vector<std::vector<double>> lines_of(const std::string &text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (double t, a, b; in >> t >> a >> b;) rows.push_back({t, a, b});
    return rows;
}

// A record written to the run's folder, and the run under it.
RunResult shaken(const std::string &answers, const std::string &record, std::vector<std::string> args) {
    const std::string dir = make_temp_dir();
    std::ofstream(dir + "/ground.txt") << record;
    RunSetup setup;
    setup.args = {"--ground-motion=ground.txt"};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    return run_program(answers, dir, setup);
}

// Samples t = 0, dt, ..., n dt of a(t) as a two-column record.
template <class F>
std::string record_of(F a, double dt, int n) {
    std::ostringstream out;
    out.precision(17);
    out << "# a test record\n";
    for (int i = 0; i <= n; ++i) out << i * dt << " " << a(i * dt) << "\n";
    return out.str();
}

// The exact step against its 50-digit values (tools/modal_step_reference.py,
// tests/modal_step_reference.tsv) from omega h = 1e-6 to 1e4, for damping 0, 0.05, 0.5, 1, 2,
// -0.05 and -1 and a rigid mode, every coefficient. Allowed: an ulp of double each for the
// table's value and the program's (both rounded once to double), plus the long double work:
// each entry of the balanced matrix rounded to 2^-64, and the error doubled by each of the k
// squarings, 2^k about the exponent (1 + |z|) w h, so 128 (1 + (1 + |z|) w h) 2^-64 of the scale (twice the bare count, for the series and the products). The scale is its
// unit in the balanced form (1 for qq and vv, 1/w for qv, v0 and v1, 1/w^2 for q0 and q1, w for
// vq; h in place of 1/w where w h < 1 or w = 0), the size of the undamped coefficients and a
// bound of the decaying ones; a growing one is its own scale. At w h = 1e4 that is 7e-14 of
// the scale: about the uncertainty of a phase of 1e4 radians held in long double. A wrong
// formula, a term of the series left out or a squaring short is many orders beyond it.
TEST(GroundRecurrence, EveryCoefficientIsTheExactOneFromTinyToHugeSteps) {
    std::ifstream table(std::string(PELMAR_SOURCE_DIR) + "/tests/modal_step_reference.tsv");
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double w, z, h, ref[8];
        fields >> w >> z >> h;
        for (double &c : ref) fields >> c;
        ASSERT_TRUE(fields) << line;
        ++rows;
        const ModalStep s = modal_step(w, z, h);
        const double got[8] = {s.qq, s.qv, s.q0, s.q1, s.vq, s.vv, s.v0, s.v1};
        // The search's step is the same numbers, a zero's sign aside.
        const ModalStep p = modal_step_part(w, z, h);
        const double part[8] = {p.qq, p.qv, p.q0, p.q1, p.vq, p.vv, p.v0, p.v1};
        const double wh = w * h, u = w > 0.0 && wh >= 1.0 ? 1.0 / w : h;  // 1/w, or h for a short step
        const double scale[8] = {1.0, u, u * u, u * u, 1.0 / u, 1.0, u, u};
        const char *const names[8] = {"qq", "qv", "q0", "q1", "vq", "vv", "v0", "v1"};
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(std::fabs(part[c]), std::fabs(got[c])) << names[c] << " at omega " << w << ", zeta " << z;
            const double err = std::fabs(got[c] - ref[c]);
            const double allowed = 2.0 * DBL_EPSILON * std::fabs(ref[c]) + std::ldexp(128.0 * (1.0 + (1.0 + std::fabs(z)) * wh), -64) * std::max(scale[c], std::fabs(ref[c]));
            EXPECT_TRUE(err <= allowed) << names[c] << " at omega " << w << ", zeta " << z << ", h " << h << ": "
                                        << got[c] << " against " << ref[c] << ", off by " << err / allowed << " of allowed";
        }
    }
    EXPECT_EQ(rows, 70);
    // A stiff mode at a step far beyond its period (omega h = 100 at --step=0.05) runs, and its
    // mass (mass 1) settles on the static -a0/w^2 = -1.25e-7 m under a constant record.
    const RunResult r = shaken("2 1 0 1 4e6 0 1 0.05 0.05 0 0 0 0\n", record_of([](double) { return 0.5; }, 0.1, 40),
                               {"--ground-units=m/s2", "--step=0.05"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto x = lines_of(r.file("disp.out"));
    ASSERT_EQ(x.size(), 81u);
    EXPECT_NEAR(x.back()[1], -0.5 / 4e6, 1e-11);
}

// Closed forms of undamped oscillators under a constant ground acceleration a0 and a ramp c t,
// from rest: two uncoupled masses of 2 and 3 kg (Gamma = sqrt 2 and sqrt 3: a modal load
// without Gamma is off by that factor) on springs of 8 and 27 N/m (omega 2 and 3 rad/sec). The
// relative displacement and velocity, and the total acceleration, each line of each file; and
// a free pair, whose rigid-body mode carries it along while the ground accelerates under it:
// relative displacement -a0 t^2/2, total acceleration zero.
TEST(GroundRun, ConstantAndRampRecordsGiveTheClosedForms) {
    const double a0 = 0.5, c = 0.3;
    const struct {
        const char *name, *answers;
        bool ramp, free_pair, without_zero, longer;
    } cases[] = {{"constant", "2 2 0 3 8 0 27 0 0 0 0 0 0\n", false, false, false, false},
                 {"ramp", "2 2 0 3 8 0 27 0 0 0 0 0 0\n", true, false, false, false},
                 // A file that leaves out the zero at t = 0 keeps its times: the same ramp.
                 {"ramp without its zero", "2 2 0 3 8 0 27 0 0 0 0 0 0\n", true, false, true, false},
                 // --duration=3: after the last sample (2 s) the ground is at rest and the
                 // masses vibrate freely, u = -(a0/w^2) (cos w(t - 2) - cos w t).
                 {"constant, then at rest", "2 2 0 3 8 0 27 0 0 0 0 0 0\n", false, false, false, true},
                 {"free pair, constant", "2 1 0 1 1 -1 1 0.05 0.05 0 0 0 0\n", false, true, false, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::string record =
            k.ramp ? record_of([&](double t) { return c * t; }, 0.1, 20) : record_of([&](double) { return a0; }, 0.1, 20);
        if (k.without_zero) record.erase(record.find("\n0 0\n") + 1, 4);
        const RunResult r = shaken(k.answers, record, {"--ground-units=m/s2", k.longer ? "--duration=3" : "--ground-scale=1"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto x = lines_of(r.file("disp.out")), v = lines_of(r.file("velox.out")), a = lines_of(r.file("accel.out"));
        // Every sample a line, to the last one: steps of 0.05 s (T2/32 = 0.065 s), or of the
        // record's 0.1 s for the free pair (T2/32 = 0.139 s).
        ASSERT_EQ(x.size(), k.free_pair ? 21u : k.longer ? 61u : 41u);
        ASSERT_TRUE(v.size() == x.size() && a.size() == x.size());
        EXPECT_NEAR(x.back()[0], k.longer ? 3.0 : 2.0, 1e-12);
        double worst = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = x[i][0];
            for (int m = 1; m <= 2; ++m) {
                double u, ud, total;
                if (k.free_pair) {
                    u = -a0 * t * t / 2, ud = -a0 * t, total = 0;
                } else {
                    const double w = m == 1 ? 2.0 : 3.0;
                    if (k.ramp) {
                        u = -c / (w * w) * (t - std::sin(w * t) / w);
                        ud = -c / (w * w) * (1 - std::cos(w * t));
                        total = c * t - c / w * std::sin(w * t);
                    } else if (t > 2.0) {
                        u = -a0 / (w * w) * (std::cos(w * (t - 2)) - std::cos(w * t));
                        ud = -a0 / w * (std::sin(w * t) - std::sin(w * (t - 2)));
                        total = a0 * (std::cos(w * (t - 2)) - std::cos(w * t));
                    } else {
                        u = -a0 / (w * w) * (1 - std::cos(w * t));
                        ud = -a0 / w * std::sin(w * t);
                        total = a0 * (1 - std::cos(w * t));
                    }
                }
                // Five printed digits of values about 0.1 to 1: 1e-5 absolute covers them.
                for (const double err : {x[i][m] - u, v[i][m] - ud, a[i][m] - total})
                    worst = std::isnan(err) ? NAN : std::max(worst, std::fabs(err));
            }
        }
        EXPECT_LE(worst, 2e-5);
        EXPECT_NE(r.out.find("disp.out  (m)  relative to the ground"), std::string::npos) << r.out;
        EXPECT_EQ(r.file("pelmar.out").find("The file starts at  1.00000e-01 sec") != std::string::npos, k.without_zero);
        EXPECT_NE(r.out.find("accel.out  (m/sec^2)  total"), std::string::npos) << r.out;
    }
}

// When and how large each peak is under a constant record, damped and undamped, against the
// closed form of each uncoupled oscillator (masses 2 and 3 kg on springs of 8 and 27 N/m):
//     u = -(a0/w^2) (1 - e^(-z w t) (cos wd t + (z w/wd) sin wd t)),  u' = -(a0/wd) e^(-z w t) sin wd t,
// total acceleration -(2 z w u' + w^2 u), q = Gamma u with Gamma = sqrt m, each mode's base shear
// k u and their sum. The record is 25 cm/s2 scaled by 2: a0 = 0.5 m/s2, which the report and
// pelmar.json give in m/sec^2. The continuous peak is the closed form's largest over a scan of
// 1e-6 s (its value to 1e-12, its time to 1e-6 s), the largest line the closed form's largest
// over the lines (the first of equal lines).
// A peak timed a step (0.05 s) late, by the sample (0.1 s) instead of the line, or at a later
// equal crest, a modal value without Gamma, a damping term lost: each is far outside these.
TEST(GroundPeaks, ConstantRecordPeaksAndTheirTimesAreTheClosedForms) {
    const double a0 = 0.5, mass[2] = {2, 3}, k[2] = {8, 27}, w[2] = {2, 3};
    for (const std::array<double, 2> &z : {std::array<double, 2>{0.05, 0.1}, std::array<double, 2>{0.0, 0.0}}) {
        SCOPED_TRACE(z[0] > 0 ? "damped" : "undamped");
        char answers[96];
        std::snprintf(answers, sizeof answers, "2 2 0 3 8 0 27 %g %g 0 0 0 0\n", z[0], z[1]);
        const RunResult r = shaken(answers, record_of([](double) { return 25.0; }, 0.1, 80),
                                   {"--ground-units=cm/s2", "--ground-scale=2", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Values 0..10: u, u', total acceleration of both masses, q of both modes, their base shears, the base shear.
        auto exact = [&](double t, double (&out)[11]) {
            double shear = 0;
            for (int m = 0; m < 2; ++m) {
                const double wd = w[m] * std::sqrt(1 - z[m] * z[m]), e = std::exp(-z[m] * w[m] * t);
                const double u = -a0 / (w[m] * w[m]) * (1 - e * (std::cos(wd * t) + z[m] * w[m] / wd * std::sin(wd * t)));
                const double ud = -a0 / wd * e * std::sin(wd * t);
                out[m] = u, out[2 + m] = ud, out[4 + m] = -(2 * z[m] * w[m] * ud + w[m] * w[m] * u);
                out[6 + m] = std::sqrt(mass[m]) * u, out[8 + m] = k[m] * u;
                shear += k[m] * u;
            }
            out[10] = shear;
        };
        // The closed form's largest |value| over t = 0, dt, ..., 8 s: the first of equal ones.
        auto largest = [&](double dt, double (&peak)[11], double (&when)[11]) {
            for (int i = 0; i < 11; ++i) peak[i] = -1, when[i] = 0;
            const long n = std::lround(8.0 / dt);
            for (long s = 0; s <= n; ++s) {
                double v[11];
                exact(static_cast<double>(s) * dt, v);
                for (int i = 0; i < 11; ++i)
                    if (std::fabs(v[i]) > peak[i] * (1 + 1e-12)) peak[i] = std::fabs(v[i]), when[i] = s * dt;
            }
        };
        double peak[11], when[11], line_peak[11], line_when[11];
        largest(1e-6, peak, when);
        largest(0.05, line_peak, line_when);
        // Every line of the three files, the damping term of the total acceleration included.
        const auto x = lines_of(r.file("disp.out")), v = lines_of(r.file("velox.out")), a = lines_of(r.file("accel.out"));
        ASSERT_EQ(x.size(), 161u);
        double worst = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            double e[11];
            exact(x[i][0], e);
            for (int m = 0; m < 2; ++m)
                for (const double err : {x[i][1 + m] - e[m], v[i][1 + m] - e[2 + m], a[i][1 + m] - e[4 + m]})
                    worst = std::isnan(err) ? NAN : std::max(worst, std::fabs(err));
        }
        EXPECT_LE(worst, 6e-5);  // half a unit of the fifth digit of values up to 1
        // pelmar.json: every peak, its time, and its largest line with the line's time.
        Json j;
        ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
        const Json &g = j["ground_motion"];
        const Json *const at[11] = {&j["peaks"]["displacement"][0], &j["peaks"]["displacement"][1],
                                    &j["peaks"]["velocity"][0],     &j["peaks"]["velocity"][1],
                                    &j["peaks"]["acceleration"][0], &j["peaks"]["acceleration"][1],
                                    &g["modes"][0]["q"],            &g["modes"][1]["q"],
                                    &g["modes"][0]["base_shear"],   &g["modes"][1]["base_shear"],
                                    &g["base_shear"]};
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE("value " + std::to_string(i));
            const Json &p = *at[i];
            EXPECT_NEAR(p["max_abs"].get<double>(), peak[i], 1e-11 * peak[i]);
            // An undamped oscillator's crests are equal: its time is one of them, the value
            // there the peak (a step late is 4 % short of it).
            double there[11];
            exact(p["time"].get<double>(), there);
            if (z[0] > 0) EXPECT_NEAR(p["time"].get<double>(), when[i], 2e-5);
            else EXPECT_NEAR(std::fabs(there[i]), peak[i], 1e-9 * peak[i]);
            const bool grid = p.contains("grid_max_abs");
            EXPECT_NEAR(grid ? p["grid_max_abs"].get<double>() : p["max_abs"].get<double>(), line_peak[i], 1e-12 * peak[i]);
            EXPECT_NEAR(grid ? p["grid_time"].get<double>() : p["time"].get<double>(), line_when[i], 1e-9);
        }
        // Equal values keep the first: every sample of the record, and the spring between the
        // masses, which has no stiffness and carries 0 at every line.
        EXPECT_EQ(g["peak_ground_acceleration"]["time"].get<double>(), 0.0);
        EXPECT_EQ(g["springs"][1]["force"]["time"].get<double>(), 0.0);
        EXPECT_NEAR(g["peak_ground_acceleration"]["max_abs"].get<double>(), a0, 1e-15);
        EXPECT_NEAR(g["peak_ground_acceleration_g"]["max_abs"].get<double>(), a0 / 9.80665, 1e-15);
        // The report's figures: five digits and a time to 1e-5 s.
        const std::string report = r.file("pelmar.out");
        auto printed = [&](const std::string &label, int index, std::size_t from = 0) {
            const std::size_t p = report.find(label, from);
            ASSERT_NE(p, std::string::npos) << label;
            double value = NAN, t = NAN;
            std::sscanf(report.c_str() + p + label.size(), " %lf at %lf", &value, &t);
            EXPECT_NEAR(value, peak[index], 5e-5 * peak[index]) << label;
            double there[11];
            exact(t, there);
            if (z[0] > 0) EXPECT_NEAR(t, when[index], 6e-6) << label;
            else EXPECT_NEAR(std::fabs(there[index]), peak[index], 1e-9 * peak[index]) << label;
        };
        printed("Base shear {1}^T K u (N) =", 10);
        printed("Mode 1: q =", 6);
        printed("Mode 2: q =", 7);
        printed("modal base shear M* w^2 D (N) =", 8);
        printed("modal base shear M* w^2 D (N) =", 9, report.find("Mode 2: q ="));
        const std::size_t rows = report.find("Largest Absolute Response");
        printed("Displacement (m)", 0, rows);
        printed("Velocity (m/sec)", 2, rows);
        printed("Acceleration (m/sec^2)", 4, rows);
        EXPECT_NE(report.find("Peak ground acceleration = 5.0000e+01 cm/s2 = 5.0000e-01 (m/sec^2) at"), std::string::npos);
    }
}

// The correlation of CQC: 1 at equal frequencies whatever the damping (undamped included, where
// its formula is 0/0), symmetric in the two modes, and for equal damping the textbook's
// 8 z^2 (1 + b) b^1.5 / ((1 - b^2)^2 + 4 z^2 b (1 + b)^2), b the frequency ratio.
TEST(SpectrumRun, CqcCorrelationAgainstItsClosedForm) {
    for (const double zeta : {0.0, 0.02, 0.05, 0.2})
        for (const double b : {1.0, 1.01, 1.1, 1.5, 3.0}) {
            const double expected = b == 1.0 ? 1.0
                                             : 8 * zeta * zeta * (1 + b) * std::pow(b, 1.5) /
                                                   ((1 - b * b) * (1 - b * b) + 4 * zeta * zeta * b * (1 + b) * (1 + b));
            EXPECT_NEAR(cqc_correlation(2.0, zeta, 2.0 * b, zeta), expected, 1e-14) << zeta << " " << b;
            EXPECT_NEAR(cqc_correlation(2.0 * b, zeta, 2.0, zeta), expected, 1e-14) << zeta << " " << b;
        }
}

// A shear frame with unequal storeys, m = 3 and 2 kg, storeys of 300 and 100 N/m: K = [400 -100;
// -100 100], modes (1, 3) and (1, -0.5) at lambda = 100/3 and 150, Gamma = 9/sqrt 21 and
// 2/sqrt 3.5, all by hand. Under a constant ground acceleration a0 from rest, undamped, each
// mode's u = Gamma phi (-a0/lambda)(1 - cos w t), under a ramp c t Gamma phi (-c/lambda)(t - sin(w t)/w):
// the springs' forces (storey shears) and
// extensions (storey drifts u1 and u2 - u1) at every line, their largest and its line, against
// what pelmar.json reports. Under a flat spectrum A with 5 % damping, each storey's modal
// extension and force, and their SRSS and CQC taken from the storey's own modal values.
TEST(GroundSprings, StoreyShearsAndDriftsOfAShearFrame) {
    const std::string frame = "2 3 0 2 400 -100 100 0 0 0 0 0 0\n", damped = "2 3 0 2 400 -100 100 0.05 0.05 0 0 0 0\n";
    const double lambda[2] = {100.0 / 3.0, 150.0}, phi[2][2] = {{1, 3}, {1, -0.5}};
    const double gamma_phi[2] = {9.0 / 21.0, 2.0 / 3.5};  // Gamma phi_i = (phi^T M 1 / phi^T M phi) phi_i
    const double storey_k[3] = {300.0, 100.0, 0.0};
    auto extensions = [](const double (&u)[2], double (&e)[3]) { e[0] = u[0], e[1] = u[1] - u[0], e[2] = u[1]; };

    const double a0 = 0.5, c = 0.3;
    for (const bool ramp : {false, true}) {
        SCOPED_TRACE(ramp ? "a ramp c t" : "a constant a0");
        const RunResult r = ramp ? shaken(frame, record_of([&](double t) { return c * t; }, 0.1, 20), {"--ground-units=m/s2", "--json"})
                                 : shaken(frame, record_of([&](double) { return a0; }, 0.1, 20), {"--ground-units=m/s2", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        Json j;
        ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
        const double dt = j["record"]["step"].get<double>();
        const int steps = j["record"]["steps"].get<int>();
        // The storeys' forces and drifts at t, by hand.
        auto storeys = [&](double t, double (&e)[3]) {
            double u[2] = {0, 0};
            for (int m = 0; m < 2; ++m)
                for (int i = 0; i < 2; ++i)
                    u[i] += gamma_phi[m] * phi[m][i] *
                            (ramp ? -c / lambda[m] * (t - std::sin(std::sqrt(lambda[m]) * t) / std::sqrt(lambda[m]))
                                  : -a0 / lambda[m] * (1 - std::cos(std::sqrt(lambda[m]) * t)));
            extensions(u, e);
        };
        // The largest line, and the largest value between the lines too: a scan at 1e-6 s finds it
        // within (w 1e-6)^2 / 8 = 2e-11 of itself, and within 1e-6 s.
        double force[3] = {-1, -1, -1}, ext[3] = {-1, -1, -1}, ext_at[3] = {}, force_at[3] = {};
        double line_ext[3] = {-1, -1, -1}, line_force[3] = {-1, -1, -1};
        int ext_line[3] = {}, force_line[3] = {};
        for (int s = 0; s < steps; ++s) {
            double e[3];
            storeys(s * dt, e);
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(e[k]) > line_ext[k]) line_ext[k] = std::fabs(e[k]), ext_line[k] = s;
                if (std::fabs(storey_k[k] * e[k]) > line_force[k]) line_force[k] = std::fabs(storey_k[k] * e[k]), force_line[k] = s;
            }
        }
        for (long n = 0; n <= 2000000; ++n) {
            double e[3];
            const double t = n * 1e-6;
            storeys(t, e);
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(e[k]) > ext[k]) ext[k] = std::fabs(e[k]), ext_at[k] = t;
                if (std::fabs(storey_k[k] * e[k]) > force[k]) force[k] = std::fabs(storey_k[k] * e[k]), force_at[k] = t;
            }
        }
        const Json &springs = j["ground_motion"]["springs"];
        ASSERT_EQ(springs.size(), 3u);
        // A peak's value and time between the lines, and where the largest line differs, that line.
        auto holds = [](const Json &peak, double exact, double at, double line_peak, double line_time) {
            EXPECT_NEAR(peak["max_abs"].get<double>(), exact, 1e-10 * exact);
            EXPECT_GE(peak["max_abs"].get<double>(), exact * (1 - 1e-12));  // never short of the scan
            EXPECT_NEAR(peak["time"].get<double>(), at, 2e-6);
            const Json &grid = peak.contains("grid_max_abs") ? peak["grid_max_abs"] : peak["max_abs"];
            const Json &grid_time = peak.contains("grid_time") ? peak["grid_time"] : peak["time"];
            EXPECT_NEAR(grid.get<double>(), line_peak, 1e-12 * line_peak);
            EXPECT_NEAR(grid_time.get<double>(), line_time, 1e-12);
        };
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(springs[k]["spring"].get<std::string>());
            EXPECT_EQ(springs[k]["stiffness"].get<double>(), storey_k[k]);
            holds(springs[k]["extension"], ext[k], ext_at[k], line_ext[k], ext_line[k] * dt);
            if (k < 2) holds(springs[k]["force"], force[k], force_at[k], line_force[k], force_line[k] * dt);
        }
        // forces.out, line by line: the storeys' shears, the roof's spring (none), the base shear.
        std::vector<std::vector<double>> forces;
        std::istringstream forces_file(r.file("forces.out"));
        for (std::string text; std::getline(forces_file, text);) {
            std::istringstream fields(text);
            forces.emplace_back();
            for (double x; fields >> x;) forces.back().push_back(x);
        }
        ASSERT_EQ(forces.size(), static_cast<std::size_t>(steps));
        double worst = 0;
        for (int s = 0; s < steps; ++s) {
            double e[3];
            storeys(s * dt, e);
            const double want[5] = {s * dt, storey_k[0] * e[0], storey_k[1] * e[1], 0.0, storey_k[0] * e[0]};
            ASSERT_EQ(forces[s].size(), 5u);
            for (int c = 0; c < 5; ++c) {
                const double err = std::fabs(forces[s][c] - want[c]) / (c == 0 ? 1.0 : force[0]);
                worst = std::isnan(err) ? NAN : std::max(worst, err);
            }
        }
        EXPECT_LE(worst, 1e-4);  // five printed digits of the largest force
        // The first storey's shear is the base shear of a shear frame.
        EXPECT_EQ(springs[0]["force"]["max_abs"], j["ground_motion"]["base_shear"]["max_abs"]);
    }

    // The spectrum: A = 2 m/s2 at every period.
    const double A = 2.0, zeta = 0.05;
    const std::string dir = make_temp_dir();
    std::ofstream(dir + "/flat.txt") << "0 2\n10 2\n";
    RunSetup setup;
    setup.args = {"--spectrum=flat.txt", "--ground-units=m/s2", "--json"};
    const RunResult r = run_program(damped, dir, setup);
    ASSERT_EQ(r.status, 0) << r.err;
    Json j;
    ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
    // Der Kiureghian's rho for equal damping, beta = w2 / w1.
    const double beta = std::sqrt(lambda[1] / lambda[0]);
    const double rho = 8 * zeta * zeta * (1 + beta) * std::pow(beta, 1.5) /
                       ((1 - beta * beta) * (1 - beta * beta) + 4 * zeta * zeta * beta * (1 + beta) * (1 + beta));
    EXPECT_NEAR(j["spectrum"]["rho12"].get<double>(), rho, 1e-14);
    double e_mode[2][3];
    for (int m = 0; m < 2; ++m) {
        const double u[2] = {gamma_phi[m] * phi[m][0] * A / lambda[m], gamma_phi[m] * phi[m][1] * A / lambda[m]};
        extensions(u, e_mode[m]);
    }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(spring_names[k]);
        const double e0 = e_mode[0][k], e1 = e_mode[1][k];
        const double srss = std::sqrt(e0 * e0 + e1 * e1), cqc = std::sqrt(e0 * e0 + e1 * e1 + 2 * rho * e0 * e1);
        for (int m = 0; m < 2; ++m) {
            const Json &spring = j["spectrum"]["modes"][m]["springs"][k];
            // A mode's sign is its shape's, which the program may take either way.
            EXPECT_NEAR(std::fabs(spring["extension"].get<double>()), std::fabs(e_mode[m][k]), 1e-13);
            EXPECT_NEAR(std::fabs(spring["force"].get<double>()), storey_k[k] * std::fabs(e_mode[m][k]), 1e-11);
        }
        EXPECT_NEAR(j["spectrum"]["srss"]["springs"][k]["extension"].get<double>(), srss, 1e-13);
        EXPECT_NEAR(j["spectrum"]["cqc"]["springs"][k]["extension"].get<double>(), cqc, 1e-13);
        EXPECT_NEAR(j["spectrum"]["cqc"]["springs"][k]["force"].get<double>(), storey_k[k] * cqc, 1e-11);
    }
}

// The same record in g, in m/sec^2 (its values times 9.80665) and in cm/sec^2 gives the same
// run, and so does half of it in g with --ground-scale=2, and the record as a PEER NGA .AT2
// file (values in g, five a line, the unit stated by its header). El Centro shakes the shipped two-storey frame.
TEST(GroundRun, TheSameRecordInAnyUnitGivesTheSameRun) {
    const std::string frame = example_answers("two_storey_frame.txt");
    std::istringstream in(read_file(std::string(PELMAR_EXAMPLES) + "/elcentro-1940-ns.txt"));
    std::ostringstream in_g, in_si, in_cm, in_half, at2;
    at2 << "PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 5/19/40, EL CENTRO, NS\n"
           "ACCELERATION TIME HISTORY IN UNITS OF G\nNPTS=  1560, DT=   .0200 SEC\n";
    int values = 0;
    for (auto *o : {&in_si, &in_cm, &in_half}) o->precision(17);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cells(line);
        double t, a;
        cells >> t >> a;
        in_g << line << "\n";
        in_si << t << " " << a * 9.80665 << "\n";
        in_cm << t << " " << a * 980.665 << "\n";
        in_half << t << " " << a / 2 << "\n";
        at2 << "  " << a << (++values % 5 == 0 ? "\n" : "");
    }
    const RunResult g = shaken(frame, in_g.str(), {"--ground-units=g"});
    const RunResult si = shaken(frame, in_si.str(), {"--ground-units=m/s2"});
    const RunResult cm = shaken(frame, in_cm.str(), {"--ground-units=cm/s2"});
    const RunResult half = shaken(frame, in_half.str(), {"--ground-units=g", "--ground-scale=2"});
    const RunResult peer = shaken(frame, at2.str() + "\n", {});
    ASSERT_EQ(g.status, 0) << g.err;
    ASSERT_EQ(peer.status, 0) << peer.err;
    EXPECT_NE(peer.file("pelmar.out").find("(PEER NGA .AT2, values in g)"), std::string::npos);
    for (const RunResult *other : {&si, &cm, &half, &peer})
        for (const char *file : {"disp.out", "velox.out", "accel.out"}) {
            const auto a = lines_of(g.file(file)), b = lines_of(other->file(file));
            ASSERT_EQ(a.size(), b.size()) << file;
            ASSERT_EQ(a.size(), 1560u * 2 - 1) << file;
            double worst = 0, peak = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                for (int m = 1; m <= 2; ++m) {
                    peak = std::max(peak, std::fabs(a[i][m]));
                    const double d = std::fabs(a[i][m] - b[i][m]);
                    worst = std::isnan(d) ? NAN : std::max(worst, d);
                }
            EXPECT_LE(worst, 2e-4 * peak) << file;
        }
    // The report names the unit and g; the ground's peak is the record's 0.31882 g.
    const std::string report = g.file("pelmar.out");
    EXPECT_NE(report.find(" Units = g (1 g = 9.80665 m/sec^2), scale = 1 \n"), std::string::npos) << report;
    EXPECT_NE(report.find(" Peak ground acceleration = 3.1882e-01 g = 3.1266e+00 (m/sec^2) at  2.04000e+00 sec"),
              std::string::npos) << report;
}

// What the reader accepts at its rules' edge, read whole and right: times printed with few
// digits (a step of 0.0102 s written to 0.001 s, one time 0.6 of a unit off, within the slack of
// 0.75 of a unit; 0.8 is refused, as the fault table shows; a step of 0.025 s written to 0.01 s,
// its steps 0.03 and 0.02 s), CR LF line ends, comments and a
// last line without its end, a record starting a step after 0, and a million samples whose
// lines cross the reader's blocks, read in a few megabytes (8 bytes a sample; a reader that kept
// each line took 87).
TEST(GroundRun, RecordsAtTheEdgeOfTheReadersRules) {
    const struct {
        const char *name;
        std::string record;  // empty: the million samples, written straight to the file
        int samples;         // as read, without zeros put before the record
        double peak, peak_time;
    } rows[] = {
        {"0.6 of a unit off", "0 0\n0.010 0\n0.020 0\n0.030 0.5\n0.041 0\n0.051 0\n0.061 0\n0.071 0\n0.082 0\n"
                             "0.092 0\n0.102 -0.25\n", 11, 0.5, 0.0306},
        {"a 0.025 s step printed to 0.01 s", "0 0\n0.03 0.5\n0.05 0\n0.08 0\n0.1 0\n0.13 0\n0.15 -0.25\n", 7, 0.5, 0.025},
        {"CR LF, comments, no last line end", "# t, a\r\n0 0\r\n0.02 0.5 # the peak\r\n\r\n0.04 -0.25", 3, 0.5, 0.02},
        {"a step after 0", "0.02 0.1\n0.04 -0.3\n0.06 0\n", 3, 0.3, 0.04},
        {"a million samples", "", 1000000, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = make_temp_dir();
        double peak = row.peak, peak_time = row.peak_time;
        if (row.record.empty()) {
            // Not held in this process: a forked run's peak memory counts its parent's until exec.
            std::FILE *f = std::fopen((dir + "/ground.txt").c_str(), "w");
            for (int i = 0; i < 1000000; ++i) {
                char line[64];
                std::snprintf(line, sizeof line, "%.2f %.6e\n", 0.01 * i, 0.8 * std::sin(1.3e-2 * i) * (1.0 + 1e-7 * (i % 977)));
                std::fputs(line, f);
                char *a = nullptr;
                const double t = std::strtod(line, &a), value = std::fabs(std::strtod(a, nullptr));
                if (value > peak) peak = value, peak_time = t;
            }
            std::fclose(f);
        } else {
            std::ofstream(dir + "/ground.txt") << row.record;
        }
        RunSetup setup;
        setup.args = {"--ground-motion=ground.txt", "--ground-units=m/s2", "--duration=0.1", "--json"};
        const RunResult r = run_program("2 1 0 1 2 -1 2 0.05 0.02 0 0 1 0\n", dir, setup);
        ASSERT_EQ(r.status, 0) << r.err;
        Json j;
        ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
        EXPECT_EQ(j["ground_motion"]["samples"].get<double>(), static_cast<double>(row.samples));
        EXPECT_EQ(j["ground_motion"]["peak_ground_acceleration"]["max_abs"].get<double>(), peak);
        EXPECT_NEAR(j["ground_motion"]["peak_ground_acceleration"]["time"].get<double>(), peak_time, 1e-9);
        bool below = true;
        if (row.record.empty() && r.peak_known_below(30 * 1024, below)) {
            EXPECT_TRUE(below) << r.max_rss_kb << " KiB at the peak";
        }
    }
}

// The fuzz corpus (tests/fuzz, made by tools/make_fuzz_corpus.py): records, spectra and answers
// files at and past the edges of the readers' rules, and mangled copies of sound ones. Each run
// ends by itself with a status the program gives (0; 2, 3 or 4 with its line), never a signal or
// a sanitizer's report (the sanitizer build runs this too); a refused file gets one stderr line;
// and stderr is text: a control byte from a file is shown escaped, never sent raw.
TEST(GroundRun, EveryFuzzCorpusFileEndsWithAStatusAndTextOnStderr) {
    const std::string model = "2 1 0 1 2 -1 2 0.05 0.02 0 0 1 0\n", frame = example_answers("two_storey_frame.txt");
    int files = 0;
    for (const char *kind : {"records", "spectra", "answers"}) {
        std::vector<std::string> paths;
        for (const auto &e : std::filesystem::directory_iterator(std::string(PELMAR_FUZZ) + "/" + kind))
            paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        for (const std::string &path : paths) {
            SCOPED_TRACE(path);
            const std::string k = kind;
            RunSetup setup;
            setup.args = {"--duration=0.5"};
            if (k == "records") setup.args.insert(setup.args.end(), {"--ground-motion=" + path, "--ground-units=g"});
            if (k == "spectra") setup.args.insert(setup.args.end(), {"--spectrum=" + path, "--ground-units=g"});
            if (k == "answers") setup.args.push_back(path);
            const RunResult r = run_program(k == "spectra" ? frame : model, "", setup, 20);
            ++files;
            EXPECT_TRUE(r.status == 0 || r.status == 2 || r.status == 3 || r.status == 4) << r.status << "\n" << r.err;
            if (r.status == 2) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            }
            if (r.status != 0) {
                EXPECT_FALSE(r.err.empty());
            }
            for (const char c : r.err) {
                ASSERT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << r.err;
            }
        }
    }
    EXPECT_GE(files, 60);
}

// pelmar.json's ground motion, read back as a script reads it: keys as documented, peaks as
// {"max_abs", "time"} at the times of the lines where they occur, the ground's peak in the run's
// acceleration unit (here G) and in g, each mode's D = q / |Gamma|. The record's name holds every
// byte a hand-made writer gets wrong (a quote, a backslash, a tab, a newline, a byte 0xFF that is
// not UTF-8): the file must stay JSON.
TEST(GroundJson, MemberWithTheRecordAndItsPeaks) {
    rec = AnalysisRecord{};
    rec.iunit = 1;
    rec.mscale = 386.0;
    rec.dt = 0.01;
    rec.json = true;
    rec.steps = 3;
    rec.gamma[0] = -2.0;
    rec.gamma[1] = 0.5;
    const std::string name = "el \"centro\"\\1940\tns\n\xff.txt";
    rec.ground_file = name.c_str();
    ASSERT_TRUE(ground_unit_parse("g"));
    rec.ground_scale = 1.5;
    ground = GroundRecord{};
    ground.accel = {0.0, 0.1, -0.2};
    ground.step = 0.02;
    ground.parts = 2;
    ground.pga = 0.30000000000000004;
    ground.pga_sample = 2;
    shaken_peaks = ShakenPeaks{};
    // The base shear's crest on a line; mode 1's between lines, above its largest line.
    shaken_peaks.shear = Peak{524.5, 283, 524.5, 2.83};
    shaken_peaks.q[0] = Peak{5.96, 484, 5.97, 4.845};
    shaken_peaks.modal_shear[0] = Peak{235.5, 484, 235.5, 4.84};
    shaken_peaks.q[1] = Peak{2.68, 235, 2.68, 2.35};  // modal_shear[1] took no number: null
    std::FILE *f = std::tmpfile();
    rec.pFile[4] = f;
    json_summary();
    rec.pFile[4] = nullptr;
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    Json j;
    ASSERT_TRUE(parse_json(text, j)) << text;
    EXPECT_EQ(j["schema_version"], 2);
    const Json &g = j["ground_motion"];
    EXPECT_EQ(g["file"], "el \"centro\"\\1940\tns\n\xef\xbf\xbd.txt");  // 0xFF as U+FFFD
    EXPECT_EQ(g["samples"], 3);
    EXPECT_EQ(g["sample_step"], 0.02);
    EXPECT_EQ(g["record_unit"], "g");
    EXPECT_EQ(g["scale"], 1.5);
    EXPECT_EQ(j["units"]["acceleration"], "G");
    EXPECT_EQ(j["units"]["force"], "lbf");
    // 0.3 g in G (386 in/sec^2 each) and in g; the sample 2 is line 4, at 0.04 sec.
    EXPECT_EQ(g["peak_ground_acceleration"]["max_abs"], 0.30000000000000004);
    EXPECT_EQ(g["peak_ground_acceleration_g"]["max_abs"], 0.30000000000000004);
    EXPECT_EQ(g["peak_ground_acceleration"]["time"], 0.04);
    EXPECT_EQ(g["base_shear"]["max_abs"], 524.5);
    EXPECT_DOUBLE_EQ(g["base_shear"]["time"].get<double>(), 2.83);
    EXPECT_FALSE(g["base_shear"].contains("grid_max_abs"));
    EXPECT_EQ(g["modes"][0]["q"]["max_abs"], 5.97);
    EXPECT_EQ(g["modes"][0]["q"]["time"], 4.845);
    EXPECT_EQ(g["modes"][0]["q"]["grid_max_abs"], 5.96);
    EXPECT_DOUBLE_EQ(g["modes"][0]["q"]["grid_time"].get<double>(), 4.84);
    EXPECT_EQ(g["modes"][0]["deformation"]["max_abs"], 2.985);
    EXPECT_EQ(g["modes"][0]["base_shear"]["max_abs"], 235.5);
    EXPECT_EQ(g["modes"][1]["deformation"]["max_abs"], 5.36);
    EXPECT_DOUBLE_EQ(g["modes"][1]["deformation"]["time"].get<double>(), 2.35);
    EXPECT_TRUE(g["modes"][1]["base_shear"]["max_abs"].is_null());
}

// In a metric run the peak ground acceleration is in m/sec^2 beside its value in g.
TEST(GroundJson, PeakGroundAccelerationInTheRunsUnitAndInG) {
    rec = AnalysisRecord{};
    rec.iunit = 2;
    ASSERT_TRUE(ground_unit_parse("cm/s2"));
    rec.ground_scale = 2.0;
    ground = GroundRecord{};
    ground.pga = 196.133;  // 98.0665 cm/s2 scaled by 2: 0.2 g
    EXPECT_NEAR(ground_pga_in_run_unit(), 1.96133, 1e-15);
    EXPECT_NEAR(ground_pga_in_g(), 0.2, 1e-16);
}

}  // namespace

// ---- Response spectrum ----------------------------------------------------------------------

// The white-noise correlation of two modes' displacement responses, by quadrature of the
// transfer functions: the definition that Der Kiureghian's closed form for CQC evaluates.
// Computed here independently of the program's formula, so a ratio taken the wrong way round
// (which matters only with unequal damping) is caught.
double correlation_by_quadrature(double wi, double zi, double wn, double zn) {
    const int n = 200000;
    const double a = std::log(1e-3 * std::min(wi, wn)), b = std::log(1e3 * std::max(wi, wn)), h = (b - a) / n;
    double cross = 0, ii = 0, nn = 0;
    for (int k = 0; k <= n; ++k) {
        const double w = std::exp(a + k * h), c = (k == 0 || k == n) ? 0.5 : 1.0;
        const std::complex<double> Hi = 1.0 / std::complex<double>(wi * wi - w * w, 2 * zi * wi * w);
        const std::complex<double> Hn = 1.0 / std::complex<double>(wn * wn - w * w, 2 * zn * wn * w);
        cross += c * (Hi * std::conj(Hn)).real() * w;
        ii += c * std::norm(Hi) * w;
        nn += c * std::norm(Hn) * w;
    }
    return cross / std::sqrt(ii * nn);
}

// Each row: a model, its spectrum (period, A) and unit. The expected peaks come from the model's
// own eigen-solution in long double, written out here, and the spectrum read linearly in the
// period; the program's printed six digits must agree. The rows cover a symmetric model under a
// flat spectrum (hand values: D1 = A, u = 1 m, V = 2 N), modes twenty times apart with light
// damping (CQC equals SRSS in every printed digit), and close modes with unequal damping (CQC
// above SRSS, rho12 near 1), English units in g among them; and a spectrum scaled with
// --ground-scale (by its size: the spectrum of the ground reversed is the same).
TEST(SpectrumRun, ModalPeaksAndTheirCombinations) {
    const struct {
        const char *name, *answers, *spectrum, *unit;
        bool separated, close;
        double scale = 1;
    } rows[] = {
        {"symmetric", "2 1 0 1 2 -1 2 0.05 0.05 0 0 0 0", "0 1\n10 1\n", "m/s2", false, false},
        {"separated", "2 1 0 1 400 -1 1.01 0.005 0.005 0 0 0 0", "# sloped\n0.1 1\n\n10 0.1\n", "g", true, false},
        {"close", "1 386 0 386 10 -0.2 10.3 0.05 0.02 0 0 0 0", "0.1 1\n1 0.8\n3 0.5\n10 0.1\n", "g", false, true},
        {"scaled", "1 386 0 386 10 -0.2 10.3 0.05 0.02 0 0 0 0", "0.1 1\n1 0.8\n3 0.5\n10 0.1\n", "g", false, true, -2.5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = make_temp_dir();
        std::ofstream(dir + "/design.txt") << row.spectrum;
        RunSetup setup;
        setup.args = {"--spectrum=design.txt", std::string("--ground-units=") + row.unit,
                      "--ground-scale=" + std::to_string(row.scale)};
        const RunResult r = run_program(std::string(row.answers) + "\n", dir, setup);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string rep = r.file("pelmar.out");
        const std::size_t at = rep.find("\n Response Spectrum Analysis");
        ASSERT_NE(at, std::string::npos);
        const std::string section = rep.substr(at);

        // The model, independently: det(K - lambda M) = 0 in long double, modes from K's rows.
        double v[13];
        std::istringstream(row.answers) >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> v[7] >> v[8];
        const bool english = v[0] == 1;
        const long double ms = english ? 386.0L : 1.0L, m1 = v[1] / ms, m2 = v[3] / ms;  // diagonal M here
        const long double k11 = v[4], k12 = v[5], k22 = v[6];
        const long double B = -(k11 * m2 + k22 * m1), C = k11 * k22 - k12 * k12, A2 = m1 * m2;
        const long double disc = std::sqrt(B * B - 4 * A2 * C);
        const long double lambda[2] = {(-B - disc) / (2 * A2), (-B + disc) / (2 * A2)};
        const double g = english ? 386.0 : 9.80665, factor = (std::string(row.unit) == "g" ? g : 1.0) * std::fabs(row.scale);
        std::vector<std::pair<double, double>> table;
        {
            std::istringstream in(row.spectrum);
            for (std::string line; std::getline(in, line);) {
                if (line.empty() || line[0] == '#') continue;
                double t, a;
                std::istringstream(line) >> t >> a;
                table.emplace_back(t, a);
            }
        }
        auto A_of = [&](double T) {
            for (std::size_t i = 1; i < table.size(); ++i)
                if (T <= table[i].first)
                    return factor * (table[i - 1].second + (T - table[i - 1].first) / (table[i].first - table[i - 1].first) *
                                                               (table[i].second - table[i - 1].second));
            return std::nan("");
        };
        double u[2][2], drift[2], shear[2], omega[2];
        for (int n = 0; n < 2; ++n) {
            omega[n] = static_cast<double>(std::sqrt(lambda[n]));
            // (K - lambda M) phi = 0 from the row with the larger entries, then unit modal mass.
            long double p1 = -k12, p2 = k11 - lambda[n] * m1;
            if (std::fabs(k11 - lambda[n] * m1) + std::fabs(k12) < std::fabs(k22 - lambda[n] * m2) + std::fabs(k12))
                p1 = k22 - lambda[n] * m2, p2 = -k12;
            const long double s = 1 / std::sqrt(p1 * p1 * m1 + p2 * p2 * m2);
            p1 *= s, p2 *= s;
            const long double gamma = p1 * m1 + p2 * m2;
            const double T = 2 * std::acos(-1.0) / omega[n], A = A_of(T), D = A / (omega[n] * omega[n]);
            u[n][0] = static_cast<double>(gamma * p1) * D;
            u[n][1] = static_cast<double>(gamma * p2) * D;
            drift[n] = u[n][1] - u[n][0];
            shear[n] = static_cast<double>(gamma * gamma) * A;
            // The mode's printed row: T, A, D, u1, u2, u2 - u1, base shear. A mode's sign is free.
            const std::size_t line = section.find("\n " + std::to_string(n + 1) + "      ");
            ASSERT_NE(line, std::string::npos);
            std::istringstream in(section.substr(line + 3));
            double got[7];
            for (double &x : got) in >> x;
            const double sign = got[3] * u[n][0] + got[4] * u[n][1] < 0 ? -1 : 1;
            const double want[7] = {T, A, D, sign * u[n][0], sign * u[n][1], sign * drift[n], shear[n]};
            for (int q = 0; q < 7; ++q)
                EXPECT_NEAR(got[q], want[q], 6e-6 * std::fabs(want[q]) + 1e-300) << "mode " << n + 1 << " column " << q;
        }
        const double rho = correlation_by_quadrature(omega[0], v[7], omega[1], v[8]);
        const double printed_rho = std::strtod(section.c_str() + section.find("rho12 = ") + 8, nullptr);
        EXPECT_NEAR(printed_rho, rho, 2e-5 + 1e-3 * rho);
        const char *const labels[4] = {"Displacement 1 (", "Displacement 2 (", "Drift u2 - u1 (", "Base shear ("};
        for (int q = 0; q < 4; ++q) {
            const double x0 = q < 2 ? u[0][q] : q == 2 ? drift[0] : shear[0];
            const double x1 = q < 2 ? u[1][q] : q == 2 ? drift[1] : shear[1];
            const double srss = std::sqrt(x0 * x0 + x1 * x1), cqc = std::sqrt(x0 * x0 + x1 * x1 + 2 * rho * x0 * x1);
            const std::size_t line = section.find(labels[q]);
            ASSERT_NE(line, std::string::npos) << labels[q];
            std::istringstream in(section.substr(section.find(')', line) + 1));
            double got_srss, got_cqc;
            in >> got_srss >> got_cqc;
            EXPECT_NEAR(got_srss, srss, 6e-6 * srss + 1e-300) << labels[q];
            // Where the two modes cancel, the quadrature's own error in rho (a few in 1e5) counts.
            EXPECT_NEAR(got_cqc, cqc, 6e-6 * cqc + 3e-5 * std::fabs(x0 * x1) / (cqc + 1e-300) + 1e-300) << labels[q];
            if (row.separated) {
                EXPECT_EQ(got_srss, got_cqc) << labels[q];
            }
            if (row.close && q == 3) {
                EXPECT_GT(got_cqc, 1.05 * got_srss);
            }
        }
        if (row.close) {
            EXPECT_GT(printed_rho, 0.5);
        }
    }
}

// A modal period exactly at the table's last point is read there; a hair beyond it is outside
// the table and not guessed.
TEST(SpectrumRun, APeriodAtTheLastPointIsReadThereAndJustBeyondIsNot) {
    const std::string frame = example_answers("two_storey_frame.txt");
    RunSetup json;
    json.args = {"--json"};
    Json modes;
    ASSERT_TRUE(parse_json(run_program(frame, "", json).file("pelmar.json"), modes));
    const double T1 = modes["modes"][0]["period"].get<double>();  // the longer period
    for (const double last : {T1, std::nextafter(T1, 0.0)}) {
        SCOPED_TRACE(last);
        const std::string dir = make_temp_dir();
        char table[128];
        std::snprintf(table, sizeof table, "0 0.5\n%.17g 0.25\n", last);
        std::ofstream(dir + "/design.txt") << table;
        RunSetup setup;
        setup.args = {"--spectrum=design.txt", "--ground-units=g"};
        const RunResult r = run_program(frame, dir, setup);
        EXPECT_EQ(r.status, last == T1 ? 0 : 4) << r.err;
        EXPECT_EQ(r.err.find("lies outside the spectrum") != std::string::npos, last != T1) << r.err;
    }
}

// The spectrum of a record, computed by the ground-motion path itself (two uncoupled unit masses
// are two oscillators with the modes' frequencies and damping), and given back with --spectrum,
// gives each mode's peak deformation of that record's own history: Gamma D from the spectrum is
// the peak modal coordinate the history found. The two paths share no code but the recurrence.
TEST(SpectrumRun, ARecordsOwnSpectrumGivesItsHistorysModalPeaks) {
    const std::string examples = PELMAR_EXAMPLES, frame = example_answers("two_storey_frame.txt");
    const std::string record = "--ground-motion=" + examples + "/elcentro-1940-ns.txt";
    auto run_json = [](const std::string &answers, std::vector<std::string> args, const std::string &dir = "") {
        RunSetup setup;
        setup.args = std::move(args);
        setup.args.push_back("--json");
        const RunResult r = run_program(answers, dir, setup);
        EXPECT_EQ(r.status, 0) << r.err;
        Json j;
        EXPECT_TRUE(parse_json(r.file("pelmar.json"), j));
        return j;
    };
    const Json shaken = run_json(frame, {record, "--ground-units=g"});
    const double w[2] = {shaken["modes"][0]["omega"].get<double>(), shaken["modes"][1]["omega"].get<double>()};
    char pair[512], step[64];
    std::snprintf(pair, sizeof pair, "2 1 0 1 %.17g 0 %.17g %.17g %.17g 0 0 0 0\n", w[0] * w[0], w[1] * w[1],
                  shaken["model"]["damping_ratios"][0].get<double>(), shaken["model"]["damping_ratios"][1].get<double>());
    std::snprintf(step, sizeof step, "--step=%.17g", shaken["record"]["step"].get<double>());
    const Json oscillators = run_json(pair, {record, "--ground-units=g", step});
    ASSERT_EQ(oscillators["record"]["step"].get<double>(), shaken["record"]["step"].get<double>());
    // A flat stretch around each period: A = w^2 D at the period itself, in m/s2.
    const std::string dir = make_temp_dir();
    {
        std::ofstream spectrum(dir + "/own.txt");
        spectrum.precision(17);
        for (int n : {1, 0}) {
            const double T = shaken["modes"][n]["period"].get<double>();
            const double A = w[n] * w[n] * oscillators["peaks"]["displacement"][n]["max_abs"].get<double>();
            spectrum << T * (n == 1 ? 0.5 : 1.0) << " " << A << "\n" << T * (n == 1 ? 1.0 : 2.0) << " " << A << "\n";
        }
    }
    const Json given = run_json(frame, {"--spectrum=own.txt", "--ground-units=m/s2"}, dir);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n + 1));
        const double from_spectrum = std::fabs(shaken["modes"][n]["participation_factor"].get<double>()) *
                                     given["spectrum"]["modes"][n]["deformation"].get<double>();
        const double from_history = shaken["ground_motion"]["modes"][n]["q"]["max_abs"].get<double>();
        EXPECT_NEAR(from_spectrum, from_history, 1e-12 * from_history);
        EXPECT_GT(from_history, 0.0);
    }
}

namespace {
// Peaks between samples against their exact values: two oscillators under a sampled sine
// (tests/records/sine_1.7hz.txt), each crest of the piecewise-linear load's exact response found
// at 50 digits by tools/peak_reference.py (tests/peak_reference.tsv). The largest lines miss them
// by up to 0.5 %; the program's peaks must hold them to the rounding of double arithmetic, and
// their times to 1e-8 s: a crest is flat, so values within rounding of it span sqrt(2 eps) / w
// = 3e-9 s at w = 8 rad/sec, and no search on values can tell its time closer than that (the
// printed times have six digits).
TEST(GroundPeaks, CrestsBetweenSamplesAreTheExactOnes) {
    std::ifstream table(std::string(PELMAR_SOURCE_DIR) + "/tests/peak_reference.tsv");
    std::string line, answers;
    struct Row {
        std::string quantity;
        int mass;
        double peak, time;
    };
    std::vector<Row> rows;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string key;
        std::getline(fields, key, '\t');
        if (key == "answers") std::getline(fields, answers);
        if (key != "peak") continue;
        Row r;
        fields >> r.quantity >> r.mass >> r.peak >> r.time;
        rows.push_back(r);
    }
    ASSERT_EQ(rows.size(), 6u);
    RunSetup setup;
    setup.args = {"--ground-motion=" + std::string(PELMAR_SOURCE_DIR) + "/tests/records/sine_1.7hz.txt",
                  "--ground-units=m/s2", "--json"};
    const RunResult r = run_program(answers + "\n", "", setup);
    ASSERT_EQ(r.status, 0) << r.err;
    Json j;
    ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
    int between = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.quantity + " " + std::to_string(row.mass));
        const Json &peak = j["peaks"][row.quantity][row.mass - 1];
        EXPECT_NEAR(peak["max_abs"].get<double>(), row.peak, 8e-15 * row.peak);
        EXPECT_NEAR(peak["time"].get<double>(), row.time, 1e-8);
        // The largest line is short of the crest: the search found something the lines did not.
        between += peak.contains("grid_max_abs") && peak["grid_max_abs"].get<double>() < row.peak * (1 - 1e-9);
    }
    EXPECT_EQ(between, 6);
}
}  // namespace
