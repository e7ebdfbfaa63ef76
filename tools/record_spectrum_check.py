#!/usr/bin/python3
"""An independent fine-step check of a spectrum run's table, for docs/verification.md.

Every oscillator of the table (all periods, the damping ratios below 1) is stepped with Nigam and
Jennings' recurrence (written out here from the textbook, not from the program) on a grid SUB
times finer than the record's (the record linear between its samples, as the program reads it),
all at once with NumPy (Debian's python3-numpy), and its peaks taken on that grid. A peak on a
grid of step hs falls short of the continuous one by about hs^2/8 of its curvature there, so
the program's exact peak must lie at or above the fine-grid peak (within the recurrence's
rounding) and above it by a gap that falls as hs^2: four times finer, sixteen times smaller.

    tools/record_spectrum_check.py RECORD G SPECTRUM.OUT [SUB]
(G: the record unit's length, 9.80665 for g to m) prints, per damping ratio and response, the
smallest and largest relative excess of the program over the fine grid.
"""
import sys

import numpy as np


def main():
    record, g, table = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    sub = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    data = np.loadtxt(record, comments="#")
    ag = data[:, 1]
    h = (data[-1, 0] - data[0, 0]) / (len(ag) - 1)
    zetas = None
    for line in open(table):
        if line.startswith("# dampings:"):
            zetas = [float(x) for x in line.split(":")[1].split()]
    rows = np.loadtxt(table, comments="#")
    periods = rows[:, 0]
    # The record on the fine grid, linear between samples.
    fine = np.interp(np.arange((len(ag) - 1) * sub + 1) / sub, np.arange(len(ag)), ag)
    hs = h / sub
    print("record %s, %d periods, fine step %g s (%d per sample)" % (record, len(periods), hs, sub))
    for j, zeta in enumerate(zetas):
        if zeta >= 1 or zeta <= 0:
            continue
        T = periods[periods > 0]
        w = 2 * np.pi / T
        z = np.full_like(w, zeta)
        wd = w * np.sqrt(1 - z * z)
        e = np.exp(-z * w * hs)
        s, c = np.sin(wd * hs), np.cos(wd * hs)
        r = np.sqrt(1 - z * z)
        a11, a12 = e * (z / r * s + c), e / wd * s
        a21, a22 = -w / r * e * s, e * (c - z / r * s)
        t1, t2 = (2 * z * z - 1) / (w * w * hs), 2 * z / (w ** 3 * hs)
        b11 = e * ((t1 + z / w) * s / wd + (t2 + 1 / (w * w)) * c) - t2
        b12 = -e * (t1 * s / wd + t2 * c) - 1 / (w * w) + t2
        b21 = e * ((t1 + z / w) * (c - z / r * s) - (t2 + 1 / (w * w)) * (wd * s + z * w * c)) + 1 / (w * w * hs)
        b22 = -e * (t1 * (c - z / r * s) - t2 * (wd * s + z * w * c)) - 1 / (w * w * hs)
        q, v = np.zeros_like(w), np.zeros_like(w)
        dmax, vmax, amax = np.zeros_like(w), np.zeros_like(w), np.zeros_like(w)
        p = -fine
        for i in range(len(p) - 1):
            q, v = a11 * q + a12 * v + b11 * p[i] + b12 * p[i + 1], a21 * q + a22 * v + b21 * p[i] + b22 * p[i + 1]
            np.maximum(dmax, np.abs(q), out=dmax)
            np.maximum(vmax, np.abs(v), out=vmax)
            np.maximum(amax, np.abs(2 * z * w * v + w * w * q), out=amax)
        prog = rows[periods > 0]
        for name, col, ref, unit in (("D", 1, dmax, g), ("velocity", 4, vmax, g), ("total acceleration", 5, amax, 1)):
            got = prog[:, 5 * j + col] / unit
            excess = got / ref - 1
            print("  zeta %-5g %-18s program over the fine grid: %9.2e to %9.2e%s"
                  % (zeta, name, excess.min(), excess.max(), "" if excess.min() >= -1e-8 else "  BELOW"))


main()
