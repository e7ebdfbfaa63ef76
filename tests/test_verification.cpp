// Published two-degree-of-freedom problems: each model of tests/verification.tsv is run once by
// the real program, and every figure its source publishes is read back from what the program
// prints and compared at the source's precision. docs/verification.md tells the story of each.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double nan = std::nan("");

struct Figure {
    std::string problem, answers, quantity, source;
    double published = nan, tolerance = nan;
};

std::vector<Figure> published_figures() {
    std::istringstream table(read_file(std::string(PELMAR_GOLDEN) + "/../verification.tsv"));
    std::vector<Figure> figures;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> field;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) field.push_back(cell);
        // Options for the run follow the answers after " | "; @examples is the examples folder,
        // @tests this one (its spectra/ hold the published spectra).
        if (field.size() > 1)
            for (const auto &[mark, dir] : {std::pair<std::string, std::string>{"@examples", PELMAR_EXAMPLES},
                                            {"@tests", std::string(PELMAR_GOLDEN) + "/.."}})
                for (std::size_t at; (at = field[1].find(mark)) != std::string::npos;) field[1].replace(at, mark.size(), dir);
        if (field.size() != 6) {
            ADD_FAILURE() << "verification.tsv: not six fields: " << line;
            continue;
        }
        figures.push_back({field[0], field[1], field[2], field[5], std::strtod(field[3].c_str(), nullptr),
                           std::strtod(field[4].c_str(), nullptr)});
    }
    return figures;
}

// The number printed after `label` ("omega1 =", "fn2 ="), or nan.
double after(const std::string &text, const std::string &label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? nan : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The `index`-th word printed after the first `label` (0 is the first), or "".
std::string word_after(const std::string &text, const std::string &label, int index) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "";
    std::istringstream in(text.substr(at + label.size()));
    std::string word;
    for (int i = 0; i <= index; ++i)
        if (!(in >> word)) return "";
    return word;
}

// The `index`-th number printed after the heading `label` (0 is the first), or nan.
double nth_after(const std::string &text, const std::string &label, int index) {
    const std::string word = word_after(text, label, index);
    return word.empty() ? nan : std::strtod(word.c_str(), nullptr);
}

// One response file as rows of (time, mass 1, mass 2).
std::vector<std::array<double, 3>> rows(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::array<double, 3>> out;
    for (std::array<double, 3> r; in >> r[0] >> r[1] >> r[2];) out.push_back(r);
    return out;
}

// Displacement of `mass` (1 or 2) at time t: the cubic through the two lines of disp.out that
// bracket t, with the slopes velox.out prints there. With 32 steps per period of the higher mode
// its error is a few parts in a million of the amplitude, below the five digits printed.
double displacement_at(const RunResult &run, int mass, double t) {
    const auto x = rows(run.file("disp.out")), v = rows(run.file("velox.out"));
    for (std::size_t i = 0; i + 1 < x.size() && i + 1 < v.size(); ++i) {
        if (!(x[i][0] <= t && t <= x[i + 1][0])) continue;
        const double h = x[i + 1][0] - x[i][0], s = (t - x[i][0]) / h;
        return (2 * s * s * s - 3 * s * s + 1) * x[i][mass] + (s * s * s - 2 * s * s + s) * h * v[i][mass] +
               (3 * s * s - 2 * s * s * s) * x[i + 1][mass] + (s * s * s - s * s) * h * v[i + 1][mass];
    }
    return nan;
}

// The number after `label` that follows the first `heading` (e.g. a unit's closing ") = ").
double after_in(const std::string &text, const std::string &heading, const std::string &label) {
    const std::size_t at = text.find(heading);
    return at == std::string::npos ? nan : after(text.substr(at), label);
}

// One figure of the report's response-spectrum section, named without its "rs_": T1, A1, D1
// (period, pseudo-acceleration, deformation of mode 1 or 2); u1_mode1, u2_mode2, drift_mode1,
// shear_mode2 (a mode's signed peak); u1_srss, u2_cqc, drift_srss, shear_cqc (combined peaks).
double spectrum_figure(const std::string &report, const std::string &name) {
    const std::size_t section = report.find("\n Response Spectrum Analysis");
    if (section == std::string::npos || name.size() < 2) return nan;
    const std::string text = report.substr(section);
    const std::size_t bar = name.find('_');
    const std::string what = bar == std::string::npos ? name.substr(0, name.size() - 1) : name.substr(0, bar);
    const std::string which = bar == std::string::npos ? name.substr(name.size() - 1) : name.substr(bar + 1);
    if (which == "srss" || which == "cqc") {
        const std::map<std::string, std::string> row = {
            {"u1", "Displacement 1 ("}, {"u2", "Displacement 2 ("}, {"drift", "Drift u2 - u1 ("}, {"shear", "Base shear ("}};
        const auto it = row.find(what);
        const std::size_t at = it == row.end() ? std::string::npos : text.find(it->second);
        return at == std::string::npos ? nan : nth_after(text.substr(at), ") ", which == "srss" ? 0 : 1);
    }
    const std::vector<std::string> column = {"T", "A", "D", "u1", "u2", "drift", "shear"};
    const auto col = std::find(column.begin(), column.end(), what);
    const std::string mode = which.rfind("mode", 0) == 0 ? which.substr(4) : which;
    if (col == column.end() || (mode != "1" && mode != "2")) return nan;
    // The mode's line is the first after the column headings that starts with its number.
    const std::string line = "\n " + mode + " ";
    const std::size_t head = text.find("\n Mode ");
    const std::size_t at = head == std::string::npos ? head : text.find(line, head + 1);
    return at == std::string::npos ? nan : nth_after(text.substr(at), line, int(col - column.begin()));
}

// The figure named by `quantity`, read from the console and the response files of `run`.
// Under ground motion: peak_disp1 and peak_disp2, the largest relative displacement of each
// mass; base_shear; D1 and D2, each mode's peak deformation q/Gamma; A1 and A2, the
// pseudo-accelerations omega^2 D in g (386 in/sec^2 or 9.80665 m/sec^2, as the run's own g).
// Under --spectrum: rs_ figures (spectrum_figure) and rho12, the CQC correlation. "a/b" is the
// ratio of two figures (the roof's modal peak over D is the participation factor of the mode
// scaled to a roof value of 1, as textbooks print it).
double program_figure(const RunResult &run, const std::string &quantity, bool metric) {
    if (const std::size_t slash = quantity.find('/'); slash != std::string::npos)
        return program_figure(run, quantity.substr(0, slash), metric) / program_figure(run, quantity.substr(slash + 1), metric);
    const std::string report = run.file("pelmar.out");
    if (quantity.rfind("rs_", 0) == 0) return spectrum_figure(report, quantity.substr(3));
    if (quantity == "rho12") return after(report, "rho12 =");
    if (quantity == "peak_disp1" || quantity == "peak_disp2") {
        // " Displacement (in)      2.6848e+00  at  2.35000e+00    5.9648e+00  at  4.84000e+00"
        const std::size_t at = report.find("\n Displacement (");
        if (at == std::string::npos) return nan;
        std::istringstream row(report.substr(report.find(") ", at) + 2));
        double peak1 = nan, t1 = nan, peak2 = nan;
        std::string word;
        row >> peak1 >> word >> t1 >> peak2;
        return quantity == "peak_disp1" ? peak1 : peak2;
    }
    if (quantity == "base_shear") return after_in(report, "Base shear {1}^T K u", ") =");
    if (quantity == "D1" || quantity == "D2") return after_in(report, quantity == "D1" ? "Mode 1: q" : "Mode 2: q", ") =");
    if (quantity == "A1" || quantity == "A2") {
        const std::string n = quantity.substr(1);
        const double w = after(run.out, " omega" + n + " =");
        return w * w * program_figure(run, "D" + n, metric) / (metric ? 9.80665 : 386.0);
    }
    for (const char *label : {"omega1", "omega2", "fn1", "fn2"})
        if (quantity == label) return after(run.out, " " + quantity + " =");
    // Raw mode shapes, second component 1: after the column numbers 1 and 2 come row 1 (x1 of
    // mode 1, x1 of mode 2) and row 2. The heading starts its line, unlike the normalised one.
    if (quantity == "mode1_ratio" || quantity == "mode2_ratio")
        return nth_after(run.out, "\n Eigenvectors (column format)", quantity == "mode1_ratio" ? 2 : 3);
    if (quantity == "Gamma1" || quantity == "Gamma2")
        return nth_after(run.out, "Particpation Factors", quantity == "Gamma1" ? 0 : 1);
    if (quantity.rfind("disp", 0) == 0 && quantity.size() > 6 && quantity[5] == '@')
        return displacement_at(run, quantity[4] - '0', std::strtod(quantity.c_str() + 6, nullptr));
    return nan;
}

TEST(Verification, PublishedProblemsAreReproduced) {
    const std::vector<Figure> figures = published_figures();
    ASSERT_GE(figures.size(), 30u);
    std::map<std::string, RunResult> runs;
    for (const Figure &f : figures) {
        auto it = runs.find(f.problem);
        if (it == runs.end()) {
            const std::size_t bar = f.answers.find(" | ");
            RunSetup setup;
            for (std::istringstream args(bar == std::string::npos ? "" : f.answers.substr(bar + 3)); !args.eof();) {
                std::string arg;
                if (args >> arg) setup.args.push_back(arg);
            }
            it = runs.emplace(f.problem, run_program(f.answers.substr(0, bar) + "\n", "", setup)).first;
            EXPECT_EQ(it->second.status, 0) << f.problem << ": " << it->second.err;
            EXPECT_EQ(it->second.err, "") << f.problem;
        }
        const double got = program_figure(it->second, f.quantity, f.answers[0] == '2');
        const double err = std::fabs(got - f.published);
        if (!(err <= f.tolerance))
            ADD_FAILURE() << std::setprecision(7) << f.problem << " " << f.quantity << ": published " << f.published << ", program "
                          << got << ", off by " << err << " > " << f.tolerance << " (" << f.source << ")";
    }
    EXPECT_EQ(runs.size(), 15u);
}

// ---- The exact answers of tests/reference.tsv (tools/reference_values.py) ----

// Half a unit of the last digit printed: "21.9224" 5e-5, "1.2345e-03" 5e-8, "1238" 0.5. A zero
// in exponent form has no digit to round: a true value there would print digits of its own.
double half_unit(const std::string &word) {
    const std::size_t e = word.find_first_of("eE"), end = e == std::string::npos ? word.size() : e;
    if (e != std::string::npos && std::strtod(word.c_str(), nullptr) == 0.0) return 0.0;
    const std::size_t dot = word.find('.');
    const int decimals = dot == std::string::npos || dot > end ? 0 : static_cast<int>(end - dot - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(word.c_str() + e + 1);
    return 0.5 * std::pow(10.0, exponent - decimals);
}

struct ReferenceCase {
    std::string name, rule, args, answers, awaiting;
    std::vector<std::vector<std::string>> rows;  // key, field, value of each record
};

std::vector<ReferenceCase> reference_cases() {
    std::istringstream table(read_file(std::string(PELMAR_GOLDEN) + "/../reference.tsv"));
    std::vector<ReferenceCase> cases;
    std::map<std::string, std::size_t> at;
    std::map<std::string, std::string> awaiting;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
        if (f.size() == 3 && f[0] == "awaiting") {
            awaiting[f[1]] = f[2];
        } else if (f.size() == 5 && f[0] == "case") {
            at[f[1]] = cases.size();
            cases.push_back({f[1], f[2], f[3], f[4], awaiting[f[1]], {}});
        } else if (f.size() == 4 && at.count(f[0])) {
            cases[at[f[0]]].rows.push_back({f[1], f[2], f[3]});
        } else {
            ADD_FAILURE() << "reference.tsv: a record of no known kind: " << line;
        }
    }
    return cases;
}

// The words of each line of a response file.
std::vector<std::vector<std::string>> file_words(const std::string &text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream cells(line);
        out.emplace_back();
        for (std::string w; cells >> w;) out.back().push_back(w);
    }
    return out;
}

// Where each value is printed: on the console or in the report's six-digit section (else the
// report), after `label`, as its `index`-th word.
struct Place {
    bool report;
    const char *label;
    int index;
};
const char *const raw_modes = "\n Eigenvectors (column format)";
const char *const modes = "Normalized Eigenvectors (column format)";
const std::map<std::string, std::vector<Place>> places = {
    {"eig1", {{false, " eig1 =", 0}}}, {"eig2", {{false, " eig2 =", 0}}},
    {"omega1", {{false, " omega1 =", 0}, {true, " omega1 =", 0}}},
    {"omega2", {{false, " omega2 =", 0}, {true, " omega2 =", 0}}},
    {"fn1", {{false, " fn1 =", 0}, {true, " fn1 =", 0}}}, {"fn2", {{false, " fn2 =", 0}, {true, " fn2 =", 0}}},
    {"mode11", {{false, raw_modes, 2}}}, {"mode12", {{false, raw_modes, 3}}},
    {"mode21", {{false, raw_modes, 4}}}, {"mode22", {{false, raw_modes, 5}}},
    {"nmode11", {{false, modes, 2}, {true, modes, 0}}}, {"nmode12", {{false, modes, 3}, {true, modes, 1}}},
    {"nmode21", {{false, modes, 4}, {true, modes, 2}}}, {"nmode22", {{false, modes, 5}, {true, modes, 3}}},
    {"gamma1", {{false, "Particpation Factors", 0}, {true, "Participation Factors", 0}}},
    {"gamma2", {{false, "Particpation Factors", 1}, {true, "Participation Factors", 1}}},
    {"emm1", {{false, "Effective Modal Mass", 0}}}, {"emm2", {{false, "Effective Modal Mass", 1}}},
    {"total", {{false, "Total Modal Mass =", 0}}}, {"dt", {{true, "Time step =", 0}}},
    {"dur", {{true, "Duration =", 0}}}, {"steps", {{true, "Number of steps =", 0}}},
    {"pct1", {{true, "Effective Modal Mass, % of total", 0}}},
    {"pct2", {{true, "Effective Modal Mass, % of total", 1}}}};

double number(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

// Every check of one case that fails, as a message. A printed value may be off its exact one by
// half a unit of its last digit plus the rounding of double arithmetic, 2 eps (4 + omega2 t)
// times the value's size (the table's head says why).
std::vector<std::string> reference_failures(const ReferenceCase &c) {
    RunSetup setup;
    if (c.args != "-") setup.args = {c.args};
    const RunResult run = run_program(c.answers + "\n", "", setup, 120);
    const std::string report = run.file("pelmar.out");
    const std::string six = report.substr(std::min(report.size(), report.find("Six Significant")));
    const std::string largest = report.substr(std::min(report.size(), report.find("Largest Line of the Response Files")));
    const char *const files[3] = {"disp", "velox", "accel"};
    std::vector<std::vector<std::string>> lines[3];
    for (int f = 0; f < 3; ++f) lines[f] = file_words(run.file(std::string(files[f]) + ".out"));
    double omega2 = 0.0, dt = nan, scale[3] = {nan, nan, nan};
    for (const auto &r : c.rows) {
        if (r[0] == "omega2") omega2 = number(r[1]);
        if (r[0] == "dt") dt = number(r[1]);
        for (int f = 0; f < 3; ++f)
            if (r[0] == "scale" && r[1] == files[f]) scale[f] = number(r[2]);
    }
    std::vector<std::string> bad;
    const auto check = [&](const std::string &what, const std::string &word, double exact, double size, double t) {
        const double err = std::fabs(number(word) - exact);
        const double tol = half_unit(word) + 2.0 * std::numeric_limits<double>::epsilon() * (4.0 + omega2 * t) * size;
        if (word.empty() || !(err <= tol)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", exact);
            bad.push_back(what + ": printed '" + word + "', exact " + text);
        }
    };
    for (const auto &r : c.rows) {
        if (r[0] == "exit") {
            if (run.status != std::atoi(r[1].c_str())) bad.push_back("exit status " + std::to_string(run.status));
            if (r[2] != "-" && run.err.find(r[2]) == std::string::npos) bad.push_back("stderr does not say " + r[2]);
        } else if (places.count(r[0])) {
            for (const Place &p : places.at(r[0])) {
                const std::string &text = !p.report ? run.out : six.find(p.label) != std::string::npos ? six : report;
                check(r[0] + (p.report ? " (report)" : ""), word_after(text, p.label, p.index), number(r[1]),
                      number(r[2]), 0.0);
            }
        } else if (r[0] == "peak") {
            // "disp 1": after the file's label in the report come, for each mass, value, "at", time.
            const int f = r[1][0] == 'd' ? 0 : r[1][0] == 'v' ? 1 : 2, mass = r[1].back() - '0';
            const char *const label[3] = {"\n Displacement", "\n Velocity", "\n Acceleration"};
            std::istringstream v(r[2]);
            double value = nan;
            std::string first, others;
            v >> value >> first >> others;
            check("peak " + r[1], word_after(largest, label[f], 3 * mass - 2), value, scale[f], 0.0);
            const std::string when = word_after(largest, label[f], 3 * mass);
            bool found = false;
            std::istringstream steps(first + "," + (others == "-" ? "" : others));
            for (std::string s; std::getline(steps, s, ',');)
                found |= s == "*" || (!s.empty() && std::fabs(number(when) - number(s) * dt) <= half_unit(when));
            if (!found) bad.push_back("peak " + r[1] + " at '" + when + "', not at step " + r[2]);
        } else if (r[0] == "line") {
            const std::size_t s = std::strtoul(r[1].c_str(), nullptr, 10);
            std::istringstream v(r[2]);
            double x[7];
            for (double &e : x) v >> e;
            for (int f = 0; f < 3; ++f) {
                const bool there = s < lines[f].size() && lines[f][s].size() == 3;
                const std::vector<std::string> none, &w = there ? lines[f][s] : none;
                const std::string where = std::string(files[f]) + ".out line " + std::to_string(s + 1);
                check(where + " time", w.empty() ? "" : w[0], x[0], x[0], x[0]);
                for (int i = 0; i < 2; ++i)
                    check(where + " mass " + std::to_string(i + 1), w.empty() ? "" : w[1 + i], x[1 + 2 * f + i],
                          scale[f], x[0]);
            }
        } else if (r[0] == "span") {
            const std::size_t at = report.find(" Duration =");
            if (at == std::string::npos || report.find(r[2], at) != report.find('(', at) + 1)
                bad.push_back("the duration is not for: " + r[2]);
        } else if (r[0] != "scale") {
            bad.push_back("reference.tsv: unknown key " + r[0]);
        }
    }
    return bad;
}

// Every value printed for each golden case, each shipped example and the hard models of the
// table, against its exact value. A case listed as awaiting a mend must still fail: once it
// passes, its line goes from the table's list.
TEST(Verification, PrintedValuesAreTheExactOnesToTheirLastDigit) {
    const std::vector<ReferenceCase> cases = reference_cases();
    EXPECT_GE(cases.size(), 250u);
    for (const ReferenceCase &c : cases) {
        const std::vector<std::string> bad = reference_failures(c);
        if (!c.awaiting.empty()) {
            if (bad.empty()) ADD_FAILURE() << c.name << " now passes: take it off the table's awaiting list";
            continue;
        }
        for (std::size_t i = 0; i < bad.size() && i < 4; ++i)
            ADD_FAILURE() << c.name << " [" << c.rule << "] " << bad[i] << " (" << c.answers << ")";
        if (bad.size() > 4) ADD_FAILURE() << c.name << ": " << bad.size() - 4 << " more";
    }
}

}  // namespace
