// Entry point: a two-degree-of-freedom system, free or shaken by the ground, from dialogue to results.
//
// What it computes. Two lumped masses coupled by springs, M x'' + C x' + K x = -M {1} ug(t),
// with a symmetric 2x2 mass matrix M and stiffness matrix K typed by the user and the damping
// given as a ratio of critical per mode. The undamped eigenproblem K phi = lambda M phi is
// solved in closed form (det(K - lambda M) is a quadratic in lambda); the program reports the
// eigenvalues, the natural frequencies in rad/sec and Hz, the mode shapes, the mass-normalised
// modes P (P^T M P = I, so each mode is a unit-mass oscillator), the checks P^T M P and P^T K P,
// the participation factors and effective modal masses for both masses pushed together, and
// then writes the damped response of both masses, by modal superposition in closed form, as
// displacement, velocity and acceleration histories: the free vibration after release from the
// initial state typed, and with --ground-motion the response to a ground acceleration record
// (ug, exact for an acceleration linear between samples). --spectrum adds each mode's peak from
// a design spectrum with their SRSS and CQC combinations; --json the results for scripts.
//
// How to build. The C++17 standard library and nlohmann-json (header-only) are all it needs:
//     cmake -S . -B build && cmake --build build -j2 --target pelmar_initial
//
// A sample run: the English two-mass model (examples/english_two_mass.txt; the thirteen
// answers are listed by --help and in the README):
//     build/pelmar_initial examples/english_two_mass.txt
// gives omega1 = 4.6821 and omega2 = 15.1022 rad/sec, a total modal mass of 3.0000 and 1238
// time steps of 0.0130014 sec, in pelmar.out, disp.out, velox.out and accel.out, replaced only
// when a run completes. The shipped frame under El Centro:
//     build/pelmar_initial --ground-motion=examples/elcentro-1940-ns.txt --ground-units=g
//         examples/two_storey_frame.txt      (one command line)
#include "frame/frame.h"
#include "ground/ground.h"
#include "input/input.h"
#include "response/record_spectrum.h"
#include "response/response.h"
#include "results/results.h"
#include "study/study.h"

// Ends a run whose model gives no results (rec.fault says why): no file is replaced, the
// cause goes to stderr, and at a terminal the key wait keeps the window open to read it.
static int stop_for_the_model() {
    abandon_output_files();
    std::fprintf(stderr, "pelmar_initial: %s; nothing was written and the earlier results are kept\n", rec.fault);
    std::printf("\n\n Press any key to exit.\n\n");
    console_written();
    wait_for_key();
    return 4;
}

// A spectrum run: the record's response spectrum and its own set of files (the report, the table
// spectrum.out and, with --json, pelmar.json), replaced together as the four are. No dialogue
// and no key wait: it asks nothing.
static int spectrum_run() {
    // a. The record, read and checked whole: one that cannot be used (no unit among them) ends
    // the run here, exit status 2, before anything is created.
    if (!ground_motion_read()) return 2;
    // b. The set's files, under temporary names.
    if (!open_output_files()) return 1;
    both("\n\n pelmar_initial  ver 1.0 \n");
    both(" January 7, 2010\n");
    // c. Every oscillator, exact between samples, on all cores.
    record_spectrum_compute();
    if (rec.fault != nullptr) {
        abandon_output_files();
        std::fprintf(stderr, "pelmar_initial: %s; nothing was written and the earlier results are kept\n", rec.fault);
        console_written();
        return 4;
    }
    // d. The results: the report's section, the table, pelmar.json with --json, the closing list.
    response_spectrum_report();
    response_spectrum_table();
    response_spectrum_json();
    response_spectrum_closing_list();
    // e. The set in place if every file was written, else the earlier one kept.
    const bool written = close_output_files();
    const bool shown = console_written();
    return written && shown ? 0 : 1;
}

int main(int argc, char **argv) {
    // 1. --help and --version answer and end, any other argument is refused; none of them asks
    // a question or touches a file.
    const int answered = answer_arguments(argc, argv);
    if (answered >= 0) return answered;
    // 2. Two runs of their own: a study runs the steps below once per row of its table, without
    // the dialogue, and writes one result line per row instead of the files; a spectrum run
    // (--response-spectrum) gives a record's response spectrum, with no model, so nothing is asked.
    if (study_options.file != nullptr) return study_run();
    if (rec.spectrum_run != nullptr) return spectrum_run();
    // 3. A design spectrum, then a ground-motion record, is read and checked whole before
    // anything is asked or created: one that cannot be used ends the run here, exit status 2.
    const bool shaken = rec.ground_file != nullptr, spectrum = rec.spectrum_file != nullptr;
    if (spectrum && !spectrum_read()) return 2;
    if (shaken && !ground_motion_read()) return 2;

    // 4. Create the report file and the three response files, under temporary names.
    if (!open_output_files()) return 1;

    // 5. Banner, on the console and in the report.
    both("\n\n pelmar_initial  ver 1.0 \n");
    both(" January 7, 2010\n");

    // 6. What the program does, on the console only.
    std::printf("\n\n This program finds the eigenvalues and eigenvectors for a ");
    std::printf("\n two-degree-of-freedom system.");
    std::printf("\n\n The equation of motion is:  \n M (d^2x/dt^2) + K x = 0 \n\n");

    // 7. Two degrees of freedom.
    rec.n = 2;

    // 8. The model: the dialogue's answers. Answers that are
    // missing or not numbers leave no model to analyse: exit status 3, the earlier files kept.
    data_input();     // units, M, K, damping, initial velocity and displacement
    if (!rec.answers_complete) {
        abandon_output_files();
        return 3;
    }

    // 9. The analysis: the echo of M and K, the eigen-solution, the modes and participation,
    // each mode's peak from a design spectrum with SRSS and CQC, the time grid, and the damped
    // response on it (free vibration from the initial state, plus the record's forced response)
    // into the three response files. A model that is not physical, a spectrum that does not
    // cover a modal period, a record that cannot be counted or a response that leaves double
    // range ends the run with exit status 4.
    if (!analyse_model()) return stop_for_the_model();
    // A record too large for the disk was refused before writing: the earlier files are kept.
    if (rec.output_abandoned) {
        console_written();
        return 1;
    }

    // 10. The results for people and scripts: the report's closing sections, pelmar.json with
    // --json, and the console's list of the files.
    results_written();

    // 11. Put the four files in place if every result reached them (else keep the earlier ones),
    // make sure the console got everything too, then wait for a key.
    const bool written = close_output_files();
    std::printf("\n\n Press any key to exit.\n\n");
    const bool shown = console_written();
    wait_for_key();

    // 12. A run whose files or console could not all be written is not a success.
    return written && shown ? 0 : 1;
}
