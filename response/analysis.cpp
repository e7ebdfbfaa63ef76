// The analysis of a model once its answers are in: the modes, the spectrum's peaks, the response.
#include "response/response.h"

#include "frame/frame.h"
#include "modal/modal.h"

// The stages in their one order, shared by a single run and a study's row. Each stops the
// sequence where it leaves rec.fault set: a model that is not physical has no modes to show, a
// spectrum that does not cover a modal period is not extrapolated, and a record that cannot be
// counted or a response that leaves double range has no history.
bool analyse_model() {
    printmat();       // echo of M and K
    eigenvalues();    // det(K - lambda M) = 0 and the natural frequencies
    if (rec.fault != nullptr) return false;
    eigenvectors();   // mode shapes, mass normalisation, orthogonality checks
    participation();  // participation factors and effective modal masses
    if (rec.spectrum_file != nullptr) spectrum_response();  // each mode's peak, SRSS and CQC
    if (rec.fault != nullptr) return false;
    time_grid();      // the step, the length and the lines
    if (rec.fault != nullptr) return false;
    time_history();   // free and forced response into the response files, and their peaks
    return rec.fault == nullptr;
}
