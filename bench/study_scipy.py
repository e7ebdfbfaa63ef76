#!/usr/bin/python3
# The peer of the study benchmark: the same study as a SciPy script (cont2discrete + lfilter).
# Usage: study_scipy.py STUDY.csv OUT.csv. Each row is a metric two-mass model with modal damping
# under its record (two columns, in g); prints nothing, writes each row's peaks of displacement,
# drift and base shear. Run by Debian's python3-scipy.
import csv, sys
import numpy as np
from scipy.signal import cont2discrete, lfilter, ss2tf

records = {}
with open(sys.argv[1], newline="") as f, open(sys.argv[2], "w", newline="") as out:
    w = csv.writer(out)
    w.writerow(["row", "u1", "u2", "drift", "base_shear"])
    for n, r in enumerate(csv.DictReader(f), 1):
        if r["record"] not in records:
            t, a = np.loadtxt(r["record"], unpack=True)
            records[r["record"]] = (t[1] - t[0], a * 9.80665)
        dt, ug = records[r["record"]]
        M = np.array([[float(r["m11"]), float(r["m12"])], [float(r["m12"]), float(r["m22"])]])
        K = np.array([[float(r["k11"]), float(r["k12"])], [float(r["k12"]), float(r["k22"])]])
        lam, phi = np.linalg.eig(np.linalg.solve(M, K))
        order = np.argsort(lam); lam, phi = lam[order], phi[:, order]
        phi = phi / np.sqrt(np.diag(phi.T @ M @ phi))
        w_n = np.sqrt(lam); zeta = np.array([float(r["zeta1"]), float(r["zeta2"])])
        C = M @ phi @ np.diag(2 * zeta * w_n) @ phi.T @ M
        A = np.block([[np.zeros((2, 2)), np.eye(2)], [-np.linalg.solve(M, K), -np.linalg.solve(M, C)]])
        B = np.concatenate([np.zeros(2), -np.ones(2)]).reshape(4, 1)
        Ad, Bd, Cd, Dd, _ = cont2discrete((A, B, np.eye(4)[:2], np.zeros((2, 1))), dt, method="foh")
        u = [lfilter(*(lambda nd: (nd[0][0], nd[1]))(ss2tf(Ad, Bd, Cd[i:i + 1], Dd[i:i + 1])), ug) for i in range(2)]
        shear = K.sum(axis=0) @ np.array(u)
        w.writerow([n, np.abs(u[0]).max(), np.abs(u[1]).max(), np.abs(u[1] - u[0]).max(), np.abs(shear).max()])
