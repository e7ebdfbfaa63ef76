#!/usr/bin/env python3
"""Independent peaks under a ground acceleration record, for docs/verification.md.

Each mode (or single oscillator) is stepped with the closed-form solution for a load that is
linear over a step (underdamped case, written out from the textbook formulas, not from the
program), on a grid `sub` times finer than the record's interval, and the peaks are taken on
that grid: with sub = 200 they are the peaks of the continuous response to four digits.

    tools/ground_reference.py RECORD G_IN_RUN_UNITS SUB  M11 M22 K11 K12 K22 ZETA1 ZETA2
prints the peak of each mass's relative displacement, the base shear, the springs' extensions
(storey drifts) and forces (storey shears), and each mode's D = q/Gamma.
"""
import math
import sys


def read_record(path):
    t, a = [], []
    for line in open(path):
        line = line.split('#')[0].split()
        if len(line) == 2:
            t.append(float(line[0]))
            a.append(float(line[1]))
    return (t[-1] - t[0]) / (len(t) - 1), a


def sdof(w, z, dt, load):
    """Response of q'' + 2 z w q' + w^2 q = p to p linear between the given values."""
    wd = w * math.sqrt(1 - z * z)
    e = math.exp(-z * w * dt)
    s, c = math.sin(wd * dt), math.cos(wd * dt)
    k = w * w
    # Nigam and Jennings' coefficients for a unit-mass oscillator with stiffness k.
    a11 = e * (z / math.sqrt(1 - z * z) * s + c)
    a12 = e / wd * s
    a21 = -w / math.sqrt(1 - z * z) * e * s
    a22 = e * (c - z / math.sqrt(1 - z * z) * s)
    t1 = (2 * z * z - 1) / (w * w * dt)
    t2 = 2 * z / (w ** 3 * dt)
    b11 = e * ((t1 + z / w) * s / wd + (t2 + 1 / (w * w)) * c) - t2
    b12 = -e * (t1 * s / wd + t2 * c) - 1 / (w * w) + t2
    b21 = e * ((t1 + z / w) * (c - z / math.sqrt(1 - z * z) * s) - (t2 + 1 / (w * w)) * (wd * s + z * w * c)) + 1 / (w * w * dt)
    b22 = -e * (t1 * (c - z / math.sqrt(1 - z * z) * s) - t2 * (wd * s + z * w * c)) - 1 / (w * w * dt)
    q, v, out = 0.0, 0.0, [0.0]
    for i in range(len(load) - 1):
        q, v = (a11 * q + a12 * v + b11 * load[i] + b12 * load[i + 1],
                a21 * q + a22 * v + b21 * load[i] + b22 * load[i + 1])
        out.append(q)
    return out


def main():
    path, g, sub = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    m11, m22, k11, k12, k22, z1, z2 = map(float, sys.argv[4:11])
    step, acc = read_record(path)
    fine = []
    for i in range(len(acc) - 1):
        for j in range(sub):
            fine.append(g * (acc[i] + (acc[i + 1] - acc[i]) * j / sub))
    fine.append(g * acc[-1])
    # Modes of the diagonal-mass pair: K phi = w^2 M phi, mass-normalised.
    tr = k11 / m11 + k22 / m22
    det = (k11 * k22 - k12 * k12) / (m11 * m22)
    lam = [(tr - math.sqrt(tr * tr - 4 * det)) / 2, (tr + math.sqrt(tr * tr - 4 * det)) / 2]
    modes = []
    for l in lam:
        if abs(k12) > 0:
            x = (-k12, k11 - l * m11)
        else:
            x = (1.0, 0.0) if abs(k11 / m11 - l) < abs(k22 / m22 - l) else (0.0, 1.0)
        n = math.sqrt(m11 * x[0] ** 2 + m22 * x[1] ** 2)
        modes.append((x[0] / n, x[1] / n))
    q = []
    for r, (l, z) in enumerate(zip(lam, (z1, z2))):
        gamma = modes[r][0] * m11 + modes[r][1] * m22
        q.append((gamma, sdof(math.sqrt(l), z, step / sub, [-gamma * p for p in fine])))
    u = [[modes[0][i] * a + modes[1][i] * b for a, b in zip(q[0][1], q[1][1])] for i in range(2)]
    shear = [(k11 + k12) * a + (k12 + k22) * b for a, b in zip(u[0], u[1])]
    print("peak u1 %.6g  peak u2 %.6g  base shear %.6g" % (max(map(abs, u[0])), max(map(abs, u[1])), max(map(abs, shear))))
    # The springs: mass 1 to the ground (k11 + k12), between the masses (-k12), mass 2 to the
    # ground (k22 + k12); a shear frame's storey drifts u1 and u2 - u1 and storey shears.
    drift = [b - a for a, b in zip(u[0], u[1])]
    print("storey 1: drift %.6g  shear %.6g   storey 2: drift %.6g  shear %.6g" % (
        max(map(abs, u[0])), abs(k11 + k12) * max(map(abs, u[0])), max(map(abs, drift)), abs(k12) * max(map(abs, drift))))
    for r in range(2):
        gamma, qr = q[r]
        print("mode %d: omega %.6g  T %.6g  D %.6g  A/g %.6g  modal base shear %.6g" % (
            r + 1, math.sqrt(lam[r]), 2 * math.pi / math.sqrt(lam[r]), max(map(abs, qr)) / abs(gamma),
            lam[r] * max(map(abs, qr)) / abs(gamma) / g, gamma * gamma * lam[r] * max(map(abs, qr)) / abs(gamma)))


main()
