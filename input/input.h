// Data entry: the console dialogue that chooses the units and takes the model, and the unit table.
#pragma once

// Asks for the unit system, M, K, the two modal damping ratios and the initial velocity and
// displacement of both masses (13 numbers), and stores them in the analysis record. At a
// terminal an answer that is not a number is asked again. From a file or a pipe such an
// answer, and the end of input before the thirteenth answer anywhere, stops the dialogue with
// one stderr line; answers_complete then stays false.
void data_input();
// The same dialogue with the thirteen answers taken from a study's row, a cell each, and judged
// as if typed into a file: the first cell that is not an answer stops it with the same line.
void data_input_from(const char *const (&cells)[13]);

// The unit table: every name of a unit the program shows, for the dialogue, the report, the
// console and pelmar.json alike (input/units.cpp). English masses are typed in pounds-mass and
// divided by 386 (mscale) to give lbf sec^2/in; English accelerations are written in G, in/sec^2
// divided by the same 386, so that a mass of 386 lbm under 1 G is pushed with its own weight.
struct UnitSystem {
    const char *system;  // "English", "metric"
    // In parentheses, as the prompts and the console's closing list show them.
    const char *typed_mass, *velocity_label, *displacement_label, *acceleration_label;
    // As the report and pelmar.json name them. `acceleration` is the response files' (G in
    // English runs); `base_acceleration` is length per sec^2, the unit a ground acceleration
    // and a spectrum's ordinates are turned into; `force` is that of K u.
    const char *mass, *stiffness, *length, *velocity, *acceleration, *base_acceleration, *force;
    const char *typed_mass_note;  // " (masses typed in lbm)" or ""
    double mscale;
};
// The row of the run's unit system: English for rec.iunit 1, metric otherwise.
const UnitSystem &unit_system();
