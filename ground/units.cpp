// Units of a ground acceleration: the names accepted and the factor to the run's own unit.
#include "ground/ground.h"

#include "frame/frame.h"

#include <cstring>

// Each unit in m/sec^2 for metric runs and in in/sec^2 for English ones (1 in = 0.0254 m
// exactly; written out so that in/s2 and ft/s2 give exactly 1 and 12). 1 g is the standard
// 9.80665 m/sec^2 in metric runs but 386 in/sec^2 in English ones, the constant that turns lbm
// into lbf sec^2/in (rec.mscale): a mass of 386 lbm then weighs 386 lbf, and a record of 1 g
// pushes the model exactly with its own weight.
static const struct {
    const char *name;
    double si, english;
} units[] = {{"g", 9.80665, 386.0},
             {"m/s2", 1.0, 1.0 / 0.0254},
             {"cm/s2", 0.01, 1.0 / 2.54},
             {"in/s2", 0.0254, 1.0},
             {"ft/s2", 0.3048, 12.0}};
static_assert(ground_unit_g == 0, "g leads the table");

bool ground_unit_parse(const char *text) {
    for (int u = 0; u < static_cast<int>(sizeof units / sizeof units[0]); ++u)
        if (std::strcmp(text, units[u].name) == 0) {
            rec.ground_unit = u;
            return true;
        }
    return false;
}

const char *ground_unit_name() { return rec.ground_unit >= 0 ? units[rec.ground_unit].name : ""; }

static double factor_of(int unit) {
    if (unit < 0) return 0.0;
    if (rec.iunit != 1) return units[unit].si;
    return unit == ground_unit_g ? rec.mscale : units[unit].english;
}

double ground_unit_factor() { return factor_of(rec.ground_unit); }

double ground_unit_in_g() { return factor_of(rec.ground_unit) / factor_of(ground_unit_g); }

double ground_pga_in_run_unit() { return ground.pga * ground_unit_factor() / rec.mscale; }

double ground_pga_in_g() { return ground.pga * ground_unit_in_g(); }
