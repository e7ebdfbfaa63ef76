// A record's response spectrum: single oscillators against closed forms and a 50-digit
// reference between samples, and the table read back as a design spectrum.
#include "harness.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "response/record_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double two_pi = 2.0 * std::acos(-1.0);

// |value - expected| within tol of |expected|; false for a nan on either side.
::testing::AssertionResult near(double value, double expected, double tol) {
    if (std::fabs(value - expected) <= tol * std::fabs(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << value << " is not " << expected << " to " << tol;
}

// The largest |f| of a function known in closed form on [0, end]: a dense grid, then golden
// section around its best point in long double. Independent of the program's search.
template <class F> long double dense_peak(F f, long double end, long double &at) {
    const int n = 40000;
    long double best = -1, t_best = 0;
    for (int i = 0; i <= n; ++i) {
        const long double t = end * i / n, y = std::fabs(f(t));
        if (y > best) best = y, t_best = t;
    }
    long double lo = std::max(0.0L, t_best - end / n), hi = std::min(end, t_best + end / n);
    for (int k = 0; k < 200; ++k) {
        const long double a = lo + (hi - lo) * 0.381966L, b = hi - (hi - lo) * 0.381966L;
        if (std::fabs(f(a)) > std::fabs(f(b))) hi = b;
        else lo = a;
    }
    at = (lo + hi) / 2;
    return std::max(best, static_cast<long double>(std::fabs(f(at))));
}

// A constant ground acceleration a0 from t = 0 (the unit step of every textbook): the
// oscillator's response is -a0/w^2 x(t), x the step response, for each kind of damping. The
// period keeps each crest between samples (T / 2 = 0.365 s, the samples 0.02 s apart). Also the
// pseudo-velocity and pseudo-acceleration are w D and w^2 D, not the peak relative velocity.
TEST(RecordSpectrum, ConstantRecordGivesTheStepResponsesPeaks) {
    const double a0 = 0.7, h = 0.02, T = 0.73, w = two_pi / T, end = 3.0;
    const std::vector<double> record(static_cast<std::size_t>(end / h + 1.5), a0);
    const struct {
        double zeta;
        double D, velocity, total;  // in units of a0 / w^2, a0 / w and a0
    } rows[] = {
        // Undamped: x = 1 - cos wt, crests 2, 1 and 2.
        {0.0, 2.0, 1.0, 2.0},
        // 5 %: x = 1 - e^(-zwt)(cos wd t + z/sqrt(1-z^2) sin wd t), first crest at pi/wd; the
        // velocity's e^(-zwt1) at tan(wd t1) = sqrt(1-z^2)/z; the total acceleration
        // x + 2z x'/w, found densely below.
        {0.05, 1.0 + std::exp(-0.05 * M_PI / std::sqrt(1 - 0.0025)),
         std::exp(-0.05 * std::atan2(std::sqrt(1 - 0.0025), 0.05) / std::sqrt(1 - 0.0025)), -1},
        // Critical: x = 1 - e^(-wt)(1 + wt) rises to the end; x' w^-1 = wt e^(-wt), largest 1/e at
        // wt = 1; x + 2x'/w = 1 + e^(-wt)(wt - 1), largest 1 + e^-2 at wt = 2.
        {1.0, 1.0 - std::exp(-w * end) * (1 + w * end), std::exp(-1.0), 1.0 + std::exp(-2.0)},
        // Overdamped, zeta = 2: x = 1 - (l2 e^(l1 t) - l1 e^(l2 t)) / (l2 - l1) rises to the end.
        {2.0, -1, -1, -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("zeta = " + std::to_string(r.zeta));
        const SpectrumOrdinate o = oscillator_peaks(record, h, T, r.zeta);
        const double z = r.zeta;
        // The step response and its rate in long double, for the rows without a crest's formula.
        const std::complex<long double> root = std::sqrt(std::complex<long double>(z * z - 1.0L));
        const long double zl = z, wl = w;
        const std::complex<long double> l1 = -zl * wl + wl * root, l2 = -zl * wl - wl * root;
        auto x = [&](long double t) {
            if (z == 1.0) return 1 - std::exp(-w * t) * (1 + w * t);
            return (1.0L - (l2 * std::exp(l1 * t) - l1 * std::exp(l2 * t)) / (l2 - l1)).real();
        };
        auto rate = [&](long double t) {  // x'
            if (z == 1.0) return w * w * t * std::exp(-w * t);
            return (l1 * l2 * (std::exp(l2 * t) - std::exp(l1 * t)) / (l2 - l1)).real();
        };
        long double at = 0;
        const double D = r.D >= 0 ? r.D : static_cast<double>(dense_peak(x, end, at));
        const double velocity = r.velocity >= 0 ? r.velocity : static_cast<double>(dense_peak(rate, end, at) / w);
        const double total = r.total >= 0 ? r.total
                                          : static_cast<double>(dense_peak([&](long double t) { return x(t) + 2 * z * rate(t) / w; }, end, at));
        EXPECT_TRUE(near(o.D.max_abs, D * a0 / (w * w), 1e-12));
        EXPECT_TRUE(near(o.velocity.max_abs, velocity * a0 / w, 1e-12));
        EXPECT_TRUE(near(o.total_acceleration.max_abs, total * a0, 1e-12));
        EXPECT_TRUE(near(o.V.max_abs, w * o.D.max_abs, 1e-15));
        EXPECT_TRUE(near(o.A.max_abs, w * w * o.D.max_abs, 1e-15));
        EXPECT_EQ(o.V.time, o.D.time);
        if (z == 0.0) {
            EXPECT_NEAR(o.D.time, T / 2, 1e-9);
            EXPECT_NEAR(o.velocity.time, T / 4, 1e-9);
        }
    }
    // The rigid oscillator moves with the ground.
    const SpectrumOrdinate rigid = oscillator_peaks(record, h, 0.0, 0.05);
    EXPECT_EQ(rigid.A.max_abs, a0);
    EXPECT_EQ(rigid.D.max_abs, 0.0);
}

// A sine record a sin(W t), sampled finely enough that its straight lines are the sine to 1e-7:
// the response from rest is the steady state plus the free motion that starts it at rest,
// q = Im(-a e^(iWt) / (w^2 - W^2 + 2 i z w W)) + c1 e^(l1 t) + c2 e^(l2 t).
TEST(RecordSpectrum, SineRecordGivesTheClosedFormsPeaks) {
    const double a = 2.5, W = 7.0, h = 2e-4, end = 6.0;
    std::vector<double> record(static_cast<std::size_t>(end / h + 1.5));
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = a * std::sin(W * h * static_cast<double>(i));
    for (const double z : {0.0, 0.05, 2.0})
        for (const double T : {0.4, 1.3}) {
            SCOPED_TRACE("zeta = " + std::to_string(z) + ", T = " + std::to_string(T));
            const long double w = two_pi / T;
            using C = std::complex<long double>;
            const long double zl = z;
            const C I(0, 1), root = std::sqrt(C(zl * zl - 1.0L)), l1 = -zl * w + w * root, l2 = -zl * w - w * root;
            const C P = -static_cast<long double>(a) / (w * w - static_cast<long double>(W) * W + 2.0L * I * zl * w * static_cast<long double>(W));  // q_p = Im(P e^{iWt})
            // c1 + c2 = -q_p(0), l1 c1 + l2 c2 = -q_p'(0).
            const long double Wl = W;
            const C qp0 = P.imag(), vp0 = (I * Wl * P).imag();
            const C c2 = (-vp0 + l1 * qp0) / (l2 - l1), c1 = -qp0 - c2;
            auto q = [&](long double t) { return (P * std::exp(I * (Wl * t))).imag() + (c1 * std::exp(l1 * t) + c2 * std::exp(l2 * t)).real(); };
            auto v = [&](long double t) {
                return (I * Wl * P * std::exp(I * (Wl * t))).imag() +
                       (l1 * c1 * std::exp(l1 * t) + l2 * c2 * std::exp(l2 * t)).real();
            };
            const SpectrumOrdinate o = oscillator_peaks(record, h, T, z);
            long double at = 0;
            EXPECT_TRUE(near(o.D.max_abs, static_cast<double>(dense_peak(q, end, at)), 1e-6));
            EXPECT_NEAR(o.D.time, static_cast<double>(at), 1e-4);
            EXPECT_TRUE(near(o.velocity.max_abs, static_cast<double>(dense_peak(v, end, at)), 1e-6));
            const double total = static_cast<double>(
                dense_peak([&](long double t) { return 2 * z * w * v(t) + w * w * q(t); }, end, at));
            EXPECT_TRUE(near(o.total_acceleration.max_abs, total, 1e-6));
        }
}

// Between samples: El Centro's oscillators against a 50-digit closed-form solution
// (tools/record_spectrum_reference.py), short periods where a crest falls well between samples,
// undamped and overdamped among them. Each peak to 1e-12 and its time to 1e-7 sec. Then the
// textbook's ordinates of the record.
TEST(RecordSpectrum, PeaksBetweenSamplesMatchFiftyDigits) {
    const std::string here = __FILE__;
    std::ifstream table(here.substr(0, here.rfind('/')) + "/record_spectrum_reference.tsv");
    ASSERT_TRUE(table.good());
    std::vector<double> record;
    {
        std::ifstream in(std::string(PELMAR_EXAMPLES) + "/elcentro-1940-ns.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            double t = 0, a = 0;
            if (std::istringstream(line) >> t >> a) record.push_back(a);
        }
    }
    ASSERT_EQ(record.size(), 1560u);
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        double T, z, ref[6];
        in >> T >> z;
        for (double &x : ref) in >> x;
        ASSERT_TRUE(in) << line;
        SCOPED_TRACE(line);
        const SpectrumOrdinate o = oscillator_peaks(record, 0.02, T, z);
        const SpectrumPeak got[3] = {o.D, o.velocity, o.total_acceleration};
        for (int r = 0; r < 3; ++r) {
            EXPECT_TRUE(near(got[r].max_abs, ref[2 * r], 1e-12)) << "response " << r;
            EXPECT_NEAR(got[r].time, ref[2 * r + 1], 1e-7) << "response " << r;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 6);
    // The textbook's single oscillators under the same record at 2 % (docs/verification.md,
    // sections 11 and 14): published D (in) and A (g of 386 in/sec^2) within the book's rounding,
    // and the continuous peaks of the independent fine-step computation to their five digits.
    const struct {
        double T, D, A, D_tol, A_tol, D_fine, A_fine;
    } book[] = {{0.5, 2.67, 1.096, 0.02, 0.004, 2.6864, 1.0990},  // the book 0.6 % and 0.3 % low here (section 11)
                {1.0, 5.97, 0.610, 0.01, 0.0015, 5.9658, 0.61016},
                {2.0, 7.47, 0.191, 0.01, 0.0015, 7.4646, 0.19086}};
    for (const auto &b : book) {
        SCOPED_TRACE("T = " + std::to_string(b.T));
        const SpectrumOrdinate o = oscillator_peaks(record, 0.02, b.T, 0.02);
        const double D = o.D.max_abs * 386.0, A = o.A.max_abs;
        EXPECT_NEAR(D, b.D, b.D_tol);
        EXPECT_NEAR(A, b.A, b.A_tol);
        EXPECT_NEAR(D, b.D_fine, 0.00005);
        EXPECT_NEAR(A, b.A_fine, 0.5 * (b.A_fine < 1 ? 0.00001 : 0.0001));
    }
}

}  // namespace

namespace {

RunResult spectrum_run(const std::vector<std::string> &args, const std::string &dir = "") {
    RunSetup setup;
    setup.args = {"--ground-motion=" + std::string(PELMAR_EXAMPLES) + "/elcentro-1940-ns.txt", "--ground-units=g",
                  "--json"};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    return run_program("", dir, setup);
}

// A spectrum run asks nothing (its standard input is empty), writes its own set beside an
// earlier run's four files without touching the three histories, and its pelmar.json holds every
// oscillator with the keys scripts read: D, V, A, the peak velocity and total acceleration, each
// {max_abs, time}, V = w D and A = w^2 D, the period 0 the peak ground acceleration.
TEST(RecordSpectrumRun, WritesItsOwnSetAndTheJsonKeys) {
    const RunResult earlier = run_program(english_answers());
    ASSERT_EQ(earlier.status, 0);
    const std::string disp = earlier.file("disp.out");
    const RunResult r = spectrum_run({"--response-spectrum=0,0.1,0.5,1,2", "--damping=0,0.05,2"}, earlier.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("unit system"), std::string::npos);  // no dialogue
    EXPECT_EQ(r.file("disp.out"), disp);
    EXPECT_NE(r.file("pelmar.out").find("Response Spectrum of a Ground-Motion Record"), std::string::npos);
    Json j;
    ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
    const Json &all = j["response_spectrum"];
    ASSERT_EQ(all.size(), 15u);
    for (const Json &o : all) {
        SCOPED_TRACE(o.dump());
        const double T = o["period"].get<double>(), D = o["D"]["max_abs"].get<double>();
        for (const char *key : {"D", "V", "A", "peak_velocity", "peak_total_acceleration"}) {
            ASSERT_TRUE(o[key]["max_abs"].is_number()) << key;
            ASSERT_TRUE(o[key]["time"].is_number()) << key;
            EXPECT_GE(o[key]["time"].get<double>(), 0.0);
            EXPECT_LE(o[key]["time"].get<double>(), 31.18);
        }
        if (T == 0.0) {
            EXPECT_EQ(D, 0.0);
            EXPECT_EQ(o["A"]["max_abs"].get<double>(), 0.31882);
            continue;
        }
        // D in m, A in g of 9.80665 m/sec^2.
        const double w = two_pi / T;
        EXPECT_TRUE(near(o["V"]["max_abs"].get<double>(), w * D, 1e-15));
        EXPECT_TRUE(near(o["A"]["max_abs"].get<double>() * 9.80665, w * w * D, 1e-15));
        EXPECT_GT(D, 0.0);
    }
    // The table: the same values, 17 digits, the period then five columns per ratio.
    std::istringstream table(r.file("spectrum.out"));
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line[0] == '#') continue;
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        ASSERT_EQ(v.size(), 16u) << line;
        for (int d = 0; d < 3; ++d) EXPECT_EQ(v[1 + 5 * d], all[rows * 3 + d]["D"]["max_abs"].get<double>());
        ++rows;
    }
    EXPECT_EQ(rows, 5);
}

// The table read back with --spectrum, the ratio of the frame's modes chosen: each mode's D is
// the spectrum's exact ordinate at its period (the frame's periods are in the table), and the
// history's modal peaks, found between its lines as the spectrum's are, are the same: two
// computations of one crest, the history's from the frame's modes stepped together, the
// spectrum's from each oscillator alone.
TEST(RecordSpectrumRun, TheTableReadBackGivesEachModesExactPeak) {
    const std::string frame = example_answers("two_storey_frame.txt");
    RunSetup plain;
    plain.args = {"--json"};
    Json modes;
    ASSERT_TRUE(parse_json(run_program(frame, "", plain).file("pelmar.json"), modes));
    char periods[128];
    std::snprintf(periods, sizeof periods, "--response-spectrum=0.4,%.17g,%.17g,1.2", modes["modes"][1]["period"].get<double>(),
                  modes["modes"][0]["period"].get<double>());
    const RunResult made = spectrum_run({periods, "--damping=0.02,0.05"});
    ASSERT_EQ(made.status, 0) << made.err;
    Json table;
    ASSERT_TRUE(parse_json(made.file("pelmar.json"), table));
    RunSetup setup;
    setup.args = {"--spectrum=spectrum.out", "--spectrum-damping=0.02", "--ground-units=g", "--json",
                  "--ground-motion=" + std::string(PELMAR_EXAMPLES) + "/elcentro-1940-ns.txt"};
    const RunResult r = run_program(frame, made.dir, setup);
    ASSERT_EQ(r.status, 0) << r.err;
    Json j;
    ASSERT_TRUE(parse_json(r.file("pelmar.json"), j));
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n + 1));
        const double T = j["modes"][n]["period"].get<double>();
        const Json &row = table["response_spectrum"][n == 0 ? 4 : 2];  // 1 s and 0.5 s at 2 %
        ASSERT_EQ(row["period"].get<double>(), T);
        const double D = row["D"]["max_abs"].get<double>();
        EXPECT_TRUE(near(j["spectrum"]["modes"][n]["deformation"].get<double>(), D, 1e-12));
        const double history = j["ground_motion"]["modes"][n]["deformation"]["max_abs"].get<double>();
        EXPECT_TRUE(near(history, D, 1e-11)) << history << " " << D;
    }
}

}  // namespace
