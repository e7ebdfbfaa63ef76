// The run's results as one JSON object (pelmar.json, with --json): every number reads back exactly.
#include "results/results.h"
#include "results/json_summary.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "input/input.h"
#include "response/response.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

// The layout scripts read. A key is added without a new version; a key renamed, moved or given
// another unit raises it. 2: units for every figure, the ground motion's record_unit and its
// peak ground acceleration in the run's unit and in g, each mode's deformation, timed_by in the
// report's words, step_by.
static constexpr int schema_version = 2;


// JSON has no inf or nan: such a value is null. Every finite double is written with the
// fewest digits that read back to it (the library's shortest round trip).
static Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }
static Json pair(double a, double b) { return Json::array({number(a), number(b)}); }
static Json matrix(const double (&a)[2][2]) { return Json::array({pair(a[0][0], a[0][1]), pair(a[1][0], a[1][1])}); }

// A peak as {"max_abs": ..., "time": ...}: the largest value of the exact solution, between the
// lines too, and when it occurs; where the largest line differs, it follows as grid_max_abs at
// grid_time. A peak that took no number (max_abs -1) is null.
static Json peak(const Peak &p) {
    if (p.max_abs < 0.0) return Json{{"max_abs", nullptr}, {"time", number(static_cast<double>(p.line) * rec.dt)}};
    const double grid_time = static_cast<double>(p.line) * rec.dt;
    Json out{{"max_abs", number(p.exact >= 0.0 ? p.exact : p.max_abs)}, {"time", number(p.exact >= 0.0 ? p.time : grid_time)}};
    if (p.exact >= 0.0 && (p.exact != p.max_abs || p.time != grid_time)) {
        out["grid_max_abs"] = number(p.max_abs);
        out["grid_time"] = number(grid_time);
    }
    return out;
}

static Json units() {
    const UnitSystem &u = unit_system();
    const std::string mass = u.mass, root = "(" + mass + ")^0.5";
    return Json{{"system", u.system},         {"mass", u.mass},
                {"stiffness", u.stiffness},   {"length", u.length},
                {"time", "sec"},              {"velocity", u.velocity},
                {"acceleration", u.acceleration},
                {"base_acceleration", u.base_acceleration},
                {"force", u.force},           {"eigenvalue", "rad^2/sec^2"},
                {"omega", "rad/sec"},         {"frequency", "Hz"},
                {"participation_factor", root},
                {"modal_coordinate", std::string(u.length) + " " + root}};
}

static Json modes() {
    Json all = Json::array();
    const double total = rec.part1 + rec.part2, effective[2] = {rec.part1, rec.part2};
    const double eigenvalue[2] = {rec.ev1, rec.ev2};
    for (int r = 0; r < 2; ++r) {
        const bool rigid = rec.omega[r] == 0.0;
        all.push_back(Json{{"mode", r + 1},
                           {"eigenvalue", number(eigenvalue[r])},
                           {"omega", number(rec.omega[r])},
                           {"frequency", number(rec.omega[r] / rec.tpi)},
                           {"period", rigid ? Json(nullptr) : number(rec.tpi / rec.omega[r])},
                           {"shape", pair(rec.shape[0][r], rec.shape[1][r])},
                           {"normalized", pair(rec.vector[0][r], rec.vector[1][r])},
                           {"participation_factor", number(rec.gamma[r])},
                           {"effective_mass", number(effective[r])},
                           {"effective_mass_percent", number(100.0 * effective[r] / total)},
                           {"q0", number(rec.q0[r])},
                           {"qdot0", number(rec.qdot0[r])},
                           {"rigid_body", rigid}});
    }
    return all;
}

static Json ground_motion() {
    const std::int32_t pga_line = ground.pga_sample * ground.parts;  // every sample is a line
    double stiffness[3];
    spring_stiffness(stiffness);
    Json springs = Json::array();
    for (int k = 0; k < 3; ++k)
        springs.push_back(Json{{"spring", spring_names[k]},
                               {"stiffness", number(stiffness[k])},
                               {"force", peak(shaken_peaks.spring_force[k])},
                               {"extension", peak(shaken_peaks.spring_extension[k])}});
    Json modes = Json::array();
    for (int r = 0; r < 2; ++r) {
        Json deformation = peak(shaken_peaks.q[r]);
        deformation.erase("grid_max_abs");
        deformation.erase("grid_time");
        deformation["max_abs"] = rec.gamma[r] != 0.0 ? number(modal_deformation(r)) : Json(nullptr);
        modes.push_back(Json{{"q", peak(shaken_peaks.q[r])},
                             {"deformation", deformation},
                             {"base_shear", peak(shaken_peaks.modal_shear[r])}});
    }
    const Json pga = peak(Peak{ground_pga_in_run_unit(), pga_line}), pga_g = peak(Peak{ground_pga_in_g(), pga_line});
    return Json{{"file", rec.ground_file},
                {"format", ground.at2 ? "PEER NGA .AT2" : "two columns"},
                {"samples", ground_samples()},
                {"sample_step", number(ground.step)},
                {"record_unit", ground_unit_name()},
                {"scale", number(rec.ground_scale)},
                {"peak_ground_acceleration", pga},
                {"peak_ground_acceleration_g", pga_g},
                {"base_shear", peak(shaken_peaks.shear)},
                {"springs", springs},
                {"modes", modes}};
}

static Json spectrum_results() {
    const SpectrumPeaks &sp = spectrum_peaks;
    double stiffness[3];
    spring_stiffness(stiffness);
    // Each spring's stiffness, extension and force: signed for a mode, a peak for a rule.
    auto springs = [&](const double (&e)[3], const double (&f)[3]) {
        Json all = Json::array();
        for (int k = 0; k < 3; ++k)
            all.push_back(Json{{"spring", spring_names[k]},
                               {"stiffness", number(stiffness[k])},
                               {"force", number(f[k])},
                               {"extension", number(e[k])}});
        return all;
    };
    Json modes = Json::array();
    for (int r = 0; r < 2; ++r)
        modes.push_back(Json{{"period", number(sp.T[r])},
                             {"pseudo_acceleration", number(sp.A[r])},
                             {"deformation", number(sp.D[r])},
                             {"displacement", pair(sp.u[r][0], sp.u[r][1])},
                             {"drift", number(sp.drift[r])},
                             {"base_shear", number(sp.shear[r])},
                             {"springs", springs(sp.spring_extension[r], sp.spring_force[r])}});
    Json out{{"file", rec.spectrum_file},
             {"record_unit", ground_unit_name()},
             {"points", spectrum.points},
             {"scale", number(std::fabs(rec.ground_scale))},
             {"damping", rec.spectrum_damping >= 0.0 ? number(rec.spectrum_damping) : Json(nullptr)},
             {"modes", modes},
             {"rho12", number(sp.rho12)}};
    const char *const rules[2] = {"srss", "cqc"};
    for (int c = 0; c < 2; ++c)
        out[rules[c]] = Json{{"displacement", pair(sp.combined[c][0], sp.combined[c][1])},
                             {"drift", number(sp.combined[c][2])},
                             {"base_shear", number(sp.combined[c][3])},
                             {"springs", springs(sp.combined_extension[c], sp.combined_force[c])}};
    return out;
}

// pelmar.json: one object, keys in a fixed order, every number exact. Written last, from the
// record that the report was written from, so the two cannot disagree.
Json run_json() {
    Json j{{"program", "pelmar_initial"}, {"version", PELMAR_VERSION}, {"schema_version", schema_version},
           {"units", units()}};
    j["model"] = Json{{"M", matrix(rec.m)},
                      {"K", matrix(rec.k)},
                      {"damping_ratios", pair(rec.damp[0], rec.damp[1])},
                      {"initial_velocity", pair(rec.vi[0], rec.vi[1])},
                      {"initial_displacement", pair(rec.di[0], rec.di[1])}};
    j["modes"] = modes();
    const char *step_by = rec.step > 0.0 ? "asked for with --step"
                          : rec.ground_file != nullptr ? "the record's sample interval in equal parts, each at most "
                                                         "1/32 of the period of mode 2"
                                                       : "1/32 of the period of mode 2";
    j["record"] = Json{{"step", number(rec.dt)},
                       {"steps", rec.steps},
                       {"duration", number(rec.dur)},
                       {"last_time", number(static_cast<double>(rec.steps - 1) * rec.dt)},
                       {"timed_by", timed_by_words(rec.timed_by)},
                       {"step_by", step_by}};
    Json peaks = Json::object();
    const char *const names[3] = {"displacement", "velocity", "acceleration"};
    for (int k = 0; k < 3; ++k) peaks[names[k]] = Json::array({peak(rec.peak[k][0]), peak(rec.peak[k][1])});
    j["peaks"] = peaks;
    j["notes"] = Json::array();
    for (int n = 0; n < rec.note_count; ++n) j["notes"].push_back(rec.notes[n]);
    if (rec.ground_file != nullptr) j["ground_motion"] = ground_motion();
    if (rec.spectrum_file != nullptr) j["spectrum"] = spectrum_results();
    return j;
}

void json_summary() {
    std::FILE *const f = rec.pFile[4];
    if (!rec.json || f == nullptr) return;
    const Json j = run_json();
    // A file name is bytes, not always UTF-8 (a Latin-1 name, a byte 0xFF): such a byte is
    // written as U+FFFD, so the file stays JSON that every reader takes; the report names the
    // file byte for byte as given.
    const std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace);
    emit(f, "%s\n", text.c_str());
}
