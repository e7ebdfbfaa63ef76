// The response spectrum of a ground-motion record: the exact peaks of single damped oscillators.
#pragma once

#include <vector>

// The largest |value| of one response of an oscillator over the record, and when it occurs.
struct SpectrumPeak {
    double max_abs = 0;
    double time = 0;
};

// One oscillator of the spectrum, q'' + 2 zeta w q' + w^2 q = -ug(t), at rest at t = 0 and
// followed to the record's last sample: the peak relative displacement D, the pseudo-velocity
// V = w D and pseudo-acceleration A = w^2 D (at D's time), the peak relative velocity q' and
// the peak total acceleration q'' + ug = -(2 zeta w q' + w^2 q). Each peak is the largest of the
// continuous response, between samples as well as at them.
struct SpectrumOrdinate {
    double period = 0, damping = 0;
    SpectrumPeak D, V, A, velocity, total_acceleration;
};

// One oscillator under `accel` (samples `step` seconds apart, linear between them), in the
// samples' own unit: D in that unit times sec^2, velocities in it times sec, accelerations in it.
// A period of 0 is the rigid oscillator: D = V = 0 and A the peak ground acceleration.
SpectrumOrdinate oscillator_peaks(const std::vector<double> &accel, double step, double period, double zeta);

// The stage (response/record_spectrum.cpp): every oscillator of spectrum_grid under the record
// read, period by period on all cores, into record_spectrum (period-major: ordinate
// p * dampings + d), scaled by --ground-scale and given in the units below. The record is held
// once, in ground.accel; each core keeps a few numbers per oscillator beside it.
struct RecordSpectrum {
    std::vector<SpectrumOrdinate> ordinates;
    // A and the total acceleration in the record's unit (as --ground-units gives it, scaled), so
    // that the table reads back as a design spectrum with the same --ground-units; D and the
    // velocities in the unit's length: m (and m/sec) for g, m/s2 and cm/s2 (1 g = 9.80665 m/sec^2),
    // in (and in/sec) for in/s2 and ft/s2. length_per_unit turns one record unit times sec^2 into it.
    double length_per_unit = 1;
    const char *length_unit = "m";
    const char *velocity_unit = "m/sec";
    int threads = 1;
};
extern RecordSpectrum record_spectrum;
// Sets rec.fault when a peak leaves double range (a record scaled beyond reason).
void record_spectrum_compute();
