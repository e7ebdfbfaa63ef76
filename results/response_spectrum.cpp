// A spectrum run's results: the report's section, the table spectrum.out and pelmar.json.
#include "results/results.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "response/record_spectrum.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

// The layout of a spectrum run's pelmar.json; raised as json_summary's is.
static constexpr int spectrum_schema_version = 1;

using Json = nlohmann::ordered_json;

// The fewest digits (15, else 17) that read back to x, for the header's ratios and labels.
static std::string shortest(double x) {
    // Prints 15 significant digits first and keeps them if strtod reads them back to the same
    // double; otherwise 17 digits, which always read back. 0.05 stays "0.05", while 0.1 + 0.2
    // needs "0.30000000000000004".
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", x);
    if (std::strtod(text, nullptr) != x) std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// The five columns of each damping ratio, in the order in which the table's rows print their
// values.
static const char *const table_columns[5] = {"D", "V", "A", "velocity", "total_acceleration"};

// The unit line the report, the table and the console share.
static std::string unit_words() {
    const RecordSpectrum &rs = record_spectrum;
    // The note on g's size is added only for a record in g, and it follows the unit system as the
    // ground report does.
    return std::string("D in ") + rs.length_unit + ", V and the peak velocity in " + rs.velocity_unit +
           ", A and the peak total acceleration in " + ground_unit_name() +
           (rec.ground_unit == ground_unit_g ? (rec.iunit == 1 ? " (1 g = 386 in/sec^2)" : " (1 g = 9.80665 m/sec^2)")
                                             : "");
}

void response_spectrum_report() {
    const RecordSpectrum &rs = record_spectrum;
    const std::vector<double> &dampings = spectrum_grid.damping;
    // Ordinates are stored by period first: damping d of period p is at p * nd + d, so with 3
    // dampings, period 2 and damping 1 is entry 7.
    const std::size_t np = spectrum_grid.period.size(), nd = dampings.size();
    both("\n\n Response Spectrum of a Ground-Motion Record \n\n");
    report(" Record = %s (%s) \n", rec.ground_file, ground.at2 ? "PEER NGA .AT2, values in g" : "two columns: time, acceleration");
    report(" Samples = %ld, sample step = %12.5e sec, last sample at %12.5e sec \n", ground_samples(), ground.step,
           static_cast<double>(ground.accel.size() - 1) * ground.step);
    if (ground.leading_zeros > 0)
        report(" The file starts at %12.5e sec: the ground is at rest (zero) before that \n",
               static_cast<double>(ground.leading_zeros) * ground.step);
    report(" Units = %s, scale = %g \n", ground_unit_name(), rec.ground_scale);
    // Here the peak time is the sample index times the sample step, with no split of the step into
    // parts.
    report(" Peak ground acceleration = %10.4e %s at %12.5e sec \n", ground.pga, ground_unit_name(),
           static_cast<double>(ground.pga_sample) * ground.step);
    // front() and back() need at least one period in the grid.
    both(" %d periods from %g to %g sec, %d damping ratio%s:", static_cast<int>(np), spectrum_grid.period.front(),
         spectrum_grid.period.back(), static_cast<int>(nd), nd == 1 ? "" : "s");
    for (double z : dampings) both(" %g", z);
    both("\n");
    report(" Each oscillator starts at rest and is followed exactly (the record linear between samples) \n"
           " to the last sample; each peak is the largest of the continuous response, between samples \n"
           " too. D is the peak relative displacement, V = w D and A = w^2 D; the peak relative \n"
           " velocity and total acceleration are the oscillator's own. \n");
    report(" %s \n", unit_words().c_str());
    report("\n Largest pseudo-acceleration per damping ratio \n\n");
    report(" %8s %12s %12s %12s %12s \n", "damping", "period", "A", "D", "at (sec)");
    // For each damping ratio, scans every period for the largest A; the strict comparison keeps
    // the shortest-index period on a tie.
    for (std::size_t d = 0; d < nd; ++d) {
        const SpectrumOrdinate *top = nullptr;
        for (std::size_t p = 0; p < np; ++p) {
            const SpectrumOrdinate &o = rs.ordinates[p * nd + d];
            if (top == nullptr || o.A.max_abs > top->A.max_abs) top = &o;
        }
        // The time printed is that of the D peak.
        report(" %8g %12.5e %12.5e %12.5e %12.5e \n", dampings[d], top->period, top->A.max_abs, top->D.max_abs,
               top->D.time);
    }
    report("\n The whole spectrum is in %s; --spectrum=%s --spectrum-damping=RATIO reads it back. \n",
           rec.filename[1], rec.filename[1]);
}

// spectrum.out: a header of # lines, then one line per period: the period, then per damping ratio
// D, V, A, the peak velocity and the peak total acceleration, 17 significant digits each so that
// every value reads back as computed.
void response_spectrum_table() {
    std::FILE *const f = rec.pFile[1];
    // Without a table file nothing is written.
    if (f == nullptr) return;
    const RecordSpectrum &rs = record_spectrum;
    const std::vector<double> &dampings = spectrum_grid.damping;
    const std::size_t np = spectrum_grid.period.size(), nd = dampings.size();
    // The scale prints with 17 significant digits so that it reads back exactly.
    emit(f, "# response spectrum of %s, scale %.17g\n", shown(rec.ground_file).c_str(), rec.ground_scale);
    emit(f, "# %s\n", unit_words().c_str());
    emit(f, "# dampings:");
    for (double z : dampings) emit(f, " %s", shortest(z).c_str());
    // "# " plus a 22-wide label fills 24 characters, the width of the %24.16e period column; each
    // head below takes " %23s", matching the " %23.16e" values under it.
    emit(f, "\n# %22s", "period (sec)");
    for (double z : dampings)
        for (const char *c : table_columns) {
            char head[64];
            // A head such as "D(0.05)" names the column and its damping ratio, in the shortest
            // digits that read back.
            std::snprintf(head, sizeof head, "%s(%s)", c, shortest(z).c_str());
            emit(f, " %23s", head);
        }
    emit(f, "\n");
    for (std::size_t p = 0; p < np; ++p) {
        // %.16e gives 17 significant digits, one before the point and sixteen after it.
        emit(f, "%24.16e", spectrum_grid.period[p]);
        for (std::size_t d = 0; d < nd; ++d) {
            const SpectrumOrdinate &o = rs.ordinates[p * nd + d];
            emit(f, " %23.16e %23.16e %23.16e %23.16e %23.16e", o.D.max_abs, o.V.max_abs, o.A.max_abs,
                 o.velocity.max_abs, o.total_acceleration.max_abs);
        }
        emit(f, "\n");
    }
}

// JSON has no inf or nan, so a value that is not finite is written as null.
static Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }
static Json peak(const SpectrumPeak &p) { return Json{{"max_abs", number(p.max_abs)}, {"time", number(p.time)}}; }

void response_spectrum_json() {
    std::FILE *const f = rec.pFile[2];
    // Written only with --json and an open file in rec.pFile[2].
    if (!rec.json || f == nullptr) return;
    const RecordSpectrum &rs = record_spectrum;
    // This layout has its own schema version, apart from the time-history run's pelmar.json.
    Json j{{"program", "pelmar_initial"}, {"version", PELMAR_VERSION}, {"schema_version", spectrum_schema_version}};
    j["units"] = Json{{"period", "sec"},
                      {"time", "sec"},
                      {"D", rs.length_unit},
                      {"V", rs.velocity_unit},
                      {"A", ground_unit_name()},
                      {"peak_velocity", rs.velocity_unit},
                      {"peak_total_acceleration", ground_unit_name()}};
    j["record"] = Json{{"file", rec.ground_file},
                       {"unit", ground_unit_name()},
                       {"scale", number(rec.ground_scale)},
                       {"samples", ground_samples()},
                       {"step", number(ground.step)},
                       {"last_time", number(static_cast<double>(ground.accel.size() - 1) * ground.step)},
                       {"pga", peak(SpectrumPeak{ground.pga, static_cast<double>(ground.pga_sample) * ground.step})}};
    j["dampings"] = Json::array();
    for (double z : spectrum_grid.damping) j["dampings"].push_back(number(z));
    Json all = Json::array();
    // Entries follow storage order: by period, and within each period by damping ratio.
    for (const SpectrumOrdinate &o : rs.ordinates)
        all.push_back(Json{{"period", number(o.period)},
                           {"damping", number(o.damping)},
                           {"D", peak(o.D)},
                           {"V", peak(o.V)},
                           {"A", peak(o.A)},
                           {"peak_velocity", peak(o.velocity)},
                           {"peak_total_acceleration", peak(o.total_acceleration)}});
    j["response_spectrum"] = all;
    j["notes"] = Json::array();
    for (int n = 0; n < rec.note_count; ++n) j["notes"].push_back(rec.notes[n]);
    // The dump indents by 2, leaves non-ASCII characters unescaped, and turns bytes that are not
    // valid UTF-8, as in a file name, into U+FFFD instead of throwing.
    const std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace);
    emit(f, "%s\n", text.c_str());
}

void response_spectrum_closing_list() {
    std::printf("\n Output Files: \n\n");
    std::printf(" %s \n", rec.filename[0]);
    std::printf(" %s  %s\n", rec.filename[1], unit_words().c_str());
    // The JSON file is listed only when --json asked for it.
    if (rec.json) std::printf(" %s \n", rec.filename[2]);
}
