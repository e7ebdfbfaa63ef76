// Results for people and for scripts: the report's closing sections, pelmar.json, the console's list.
#pragma once
//
// This room decides nothing: every figure, peak, unit and reason it writes was decided where it
// was computed (the modes, the time grid, the response, the unit table) and is read from there.
// It includes the rooms below it and none includes it but the driver.
//
// Calling sequence, after the time history has written its lines:
//     run_summary();                      the report's run summary
//     if (shaken) ground_motion_report(); the record, its base shear and modal peaks
//     if (spectrum) spectrum_report();    the spectrum's modal and combined peaks
//     json_summary();                     with --json, the same results in pelmar.json
//     closing_list();                     the console's list of the files and their units

#include "frame/frame.h"

// The report's closing section (pelmar.out only): units, damping, initial state, time grid,
// the largest response of each mass with its time, and the effective masses as percentages.
void run_summary();
// True for a run asked for with an option beyond the free-vibration defaults (--json, --step,
// a record, a spectrum): its summary adds periods, effective masses, the modal initial state
// and the run's notes.
bool summary_extended();
// The report's section on a ground-motion record and on a design spectrum.
void ground_motion_report();
void spectrum_report();
// With --json: the whole pelmar.json into rec.pFile[4].
void json_summary();
// The console's closing list: the files and the units of their values.
void closing_list();

// Everything above for a finished run, in order: the summary, the record's and the spectrum's
// sections, pelmar.json and the console's list.
void results_written();

// The words for what chose the record's length, the same in the report and in pelmar.json.
const char *timed_by_words(TimedBy why);

// A spectrum run (--response-spectrum): no model, a record's response spectrum. The report's
// section (console and pelmar.out), the table in rec.pFile[1] (spectrum.out), with --json
// pelmar.json in rec.pFile[2], and the console's closing list.
void response_spectrum_report();
void response_spectrum_table();
void response_spectrum_json();
void response_spectrum_closing_list();
