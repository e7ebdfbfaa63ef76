// The study's result lines: a row of study.csv, its figures taken from the row's pelmar.json object, and a line of study.jsonl.
#include "study/study.h"

#include <cinttypes>

// study.csv's figures: a column each, named for a spreadsheet, read from the place in pelmar.json
// that holds it (docs/earthquake.md gives the units), so that a figure reads back as the same
// double. A place the row's object lacks (no record, no spectrum, a rigid-body mode's period) is
// an empty cell.
struct Figure {
    const char *column;
    const char *pointer;
};
static const Figure figures[] = {
    {"period1", "/modes/0/period"}, {"period2", "/modes/1/period"},
    {"participation1", "/modes/0/participation_factor"}, {"participation2", "/modes/1/participation_factor"},
    {"effective_mass1", "/modes/0/effective_mass"}, {"effective_mass2", "/modes/1/effective_mass"},
    {"effective_mass_percent1", "/modes/0/effective_mass_percent"},
    {"effective_mass_percent2", "/modes/1/effective_mass_percent"},
    {"displacement1", "/peaks/displacement/0/max_abs"}, {"displacement1_time", "/peaks/displacement/0/time"},
    {"displacement2", "/peaks/displacement/1/max_abs"}, {"displacement2_time", "/peaks/displacement/1/time"},
    {"velocity1", "/peaks/velocity/0/max_abs"}, {"velocity1_time", "/peaks/velocity/0/time"},
    {"velocity2", "/peaks/velocity/1/max_abs"}, {"velocity2_time", "/peaks/velocity/1/time"},
    {"acceleration1", "/peaks/acceleration/0/max_abs"}, {"acceleration1_time", "/peaks/acceleration/0/time"},
    {"acceleration2", "/peaks/acceleration/1/max_abs"}, {"acceleration2_time", "/peaks/acceleration/1/time"},
    // Under a record: the ground's peak, the base shear, and each spring's force and extension
    // (springs 1 and 2 of a shear frame are its storeys: the extension is the storey drift).
    {"pga_g", "/ground_motion/peak_ground_acceleration_g/max_abs"},
    {"base_shear", "/ground_motion/base_shear/max_abs"}, {"base_shear_time", "/ground_motion/base_shear/time"},
    {"spring1_force", "/ground_motion/springs/0/force/max_abs"}, {"spring1_force_time", "/ground_motion/springs/0/force/time"},
    {"spring1_drift", "/ground_motion/springs/0/extension/max_abs"}, {"spring1_drift_time", "/ground_motion/springs/0/extension/time"},
    {"spring2_force", "/ground_motion/springs/1/force/max_abs"}, {"spring2_force_time", "/ground_motion/springs/1/force/time"},
    {"spring2_drift", "/ground_motion/springs/1/extension/max_abs"}, {"spring2_drift_time", "/ground_motion/springs/1/extension/time"},
    {"spring3_force", "/ground_motion/springs/2/force/max_abs"}, {"spring3_force_time", "/ground_motion/springs/2/force/time"},
    {"spring3_drift", "/ground_motion/springs/2/extension/max_abs"}, {"spring3_drift_time", "/ground_motion/springs/2/extension/time"},
    // Under a spectrum: the combined peaks, SRSS then CQC.
    {"srss_displacement1", "/spectrum/srss/displacement/0"}, {"srss_displacement2", "/spectrum/srss/displacement/1"},
    {"srss_drift", "/spectrum/srss/drift"}, {"srss_base_shear", "/spectrum/srss/base_shear"},
    {"srss_spring1_force", "/spectrum/srss/springs/0/force"}, {"srss_spring2_force", "/spectrum/srss/springs/1/force"},
    {"srss_spring3_force", "/spectrum/srss/springs/2/force"},
    {"cqc_displacement1", "/spectrum/cqc/displacement/0"}, {"cqc_displacement2", "/spectrum/cqc/displacement/1"},
    {"cqc_drift", "/spectrum/cqc/drift"}, {"cqc_base_shear", "/spectrum/cqc/base_shear"},
    {"cqc_spring1_force", "/spectrum/cqc/springs/0/force"}, {"cqc_spring2_force", "/spectrum/cqc/springs/1/force"},
    {"cqc_spring3_force", "/spectrum/cqc/springs/2/force"},
};

std::string csv_header() {
    std::string line = "row,status,message";
    for (const Figure &f : figures) line += std::string(",") + f.column;
    return line + ",digest\n";
}

// A field as CSV quotes it: always quoted, a quote doubled.
static void quoted(std::string &line, const std::string &text) {
    line += '"';
    for (const char c : text) line += c == '"' ? std::string("\"\"") : std::string(1, c);
    line += '"';
}

std::string csv_line(long row, const RowResult &r, std::uint64_t digest) {
    std::string line = std::to_string(row) + "," + std::to_string(r.status) + ",";
    quoted(line, r.message);
    for (const Figure &f : figures) {
        line += ',';
        if (!r.json.is_object()) continue;
        const Json::json_pointer at(f.pointer);
        if (!r.json.contains(at)) continue;
        const Json &value = r.json.at(at);
        if (value.is_number()) line += value.dump();  // the shortest digits that read back to the double
    }
    char tail[24];
    std::snprintf(tail, sizeof tail, ",%016" PRIx64 "\n", digest);
    return line + tail;
}

std::string jsonl_line(long row, const RowResult &r, std::uint64_t digest) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, digest);
    Json j{{"row", row}, {"digest", hex}, {"status", r.status}, {"message", r.message}};
    if (r.json.is_object())
        for (auto it = r.json.begin(); it != r.json.end(); ++it) j[it.key()] = it.value();
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
