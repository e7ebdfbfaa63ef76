#!/usr/bin/python3
"""The peer of a spectrum run, for bench_record_spectrum: the same spectrum by a vectorised NumPy
recurrence (Debian's python3-numpy), the way scripts commonly make one.

Every oscillator (periods x damping ratios, all below critical) is stepped at once with the exact
recurrence for a load linear between samples (Nigam and Jennings' coefficients), one vector
operation per coefficient and sample; the peaks of |q|, |q'| and the total acceleration are
taken at the samples. Writes the period, then per ratio D, V = w D, A = w^2 D, the peak velocity
and total acceleration, in the record's unit (lengths in unit x sec^2, as the program's before
its length conversion).

    record_spectrum_numpy.py RECORD OUT FIRST LAST COUNT ZETA...
"""
import sys

import numpy as np


def main():
    record, out = sys.argv[1], sys.argv[2]
    first, last, count = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    zetas = np.array([float(z) for z in sys.argv[6:]])
    data = np.loadtxt(record, comments="#")
    t, ag = data[:, 0], data[:, 1]
    h = (t[-1] - t[0]) / (len(t) - 1)
    periods = np.geomspace(first, last, count)
    T, z = np.meshgrid(periods, zetas, indexing="ij")
    T, z = T.ravel(), z.ravel()
    w = 2 * np.pi / T
    wd = w * np.sqrt(1 - z * z)
    e = np.exp(-z * w * h)
    s, c = np.sin(wd * h), np.cos(wd * h)
    r = np.sqrt(1 - z * z)
    a11 = e * (z / r * s + c)
    a12 = e / wd * s
    a21 = -w / r * e * s
    a22 = e * (c - z / r * s)
    t1 = (2 * z * z - 1) / (w * w * h)
    t2 = 2 * z / (w ** 3 * h)
    b11 = e * ((t1 + z / w) * s / wd + (t2 + 1 / (w * w)) * c) - t2
    b12 = -e * (t1 * s / wd + t2 * c) - 1 / (w * w) + t2
    b21 = e * ((t1 + z / w) * (c - z / r * s) - (t2 + 1 / (w * w)) * (wd * s + z * w * c)) + 1 / (w * w * h)
    b22 = -e * (t1 * (c - z / r * s) - t2 * (wd * s + z * w * c)) - 1 / (w * w * h)
    q = np.zeros_like(w)
    v = np.zeros_like(w)
    dmax = np.zeros_like(w)
    vmax = np.zeros_like(w)
    amax = np.zeros_like(w)
    c2, w2 = 2 * z * w, w * w
    p = -ag
    for i in range(len(p) - 1):
        q, v = a11 * q + a12 * v + b11 * p[i] + b12 * p[i + 1], a21 * q + a22 * v + b21 * p[i] + b22 * p[i + 1]
        np.maximum(dmax, np.abs(q), out=dmax)
        np.maximum(vmax, np.abs(v), out=vmax)
        np.maximum(amax, np.abs(c2 * v + w2 * q), out=amax)
    nz = len(zetas)
    cols = [periods]
    for j in range(nz):
        sl = slice(j, None, nz)
        cols += [dmax[sl], w[sl] * dmax[sl], w2[sl] * dmax[sl], vmax[sl], amax[sl]]
    np.savetxt(out, np.column_stack(cols), fmt="%.16e")


main()
