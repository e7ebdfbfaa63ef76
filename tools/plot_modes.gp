# Draws the two mass-normalised mode shapes as textbooks do, one panel per mode, into one PNG.
#
# Each panel is the structure standing on the ground: height 0 is the ground, 1 mass 1, 2 mass 2;
# the horizontal offset of each mass is its component of the mode, the mode scaled so that its
# largest component is 1 (the shape is what matters; the scale of a mass-normalised mode depends
# on the units of the mass). The panel's title gives the frequency and the period.
# The modes come from pelmar.json when the run wrote one (--json), else from the six-digit
# section of the report, pelmar.out:
#   gnuplot -e "dir='run'" tools/plot_modes.gp                  -> run/modes.png
#   gnuplot -e "dir='run'; out='m.png'" tools/plot_modes.gp

if (!exists("dir")) dir = "."
if (!exists("out")) out = dir . "/modes.png"

# One line per mode: phi1 phi2 f(Hz) T(sec, 0 for a rigid-body mode). The JSON is read as one
# text with its blanks and line breaks taken out, so its layout does not matter; the modes are
# the first two objects of the first "modes" list (the later lists are the earthquake results').
from_json = 'awk ''{ gsub(/[ \t\r]/, ""); s = s $0 }' \
          . ' function value(p, key,  i) { i = index(p, "\"" key "\":"); if (i == 0) return "";' \
          . ' p = substr(p, i + length(key) + 3); match(p, /^[^],}]*/); return substr(p, 1, RLENGTH) }' \
          . ' END { i = index(s, "\"modes\":["); if (i == 0) exit; split(substr(s, i + 9), mode, "\"mode\":");' \
          . ' for (r = 2; r <= 3; r++) { p = mode[r]; i = index(p, "\"normalized\":["); if (i == 0) exit;' \
          . ' v = substr(p, i + 14); v = substr(v, 1, index(v, "]") - 1); split(v, phi, ","); T = value(p, "period");' \
          . ' print phi[1], phi[2], value(p, "frequency"), (T == "null" ? 0 : T) } }'' ''' . dir . "/pelmar.json' 2>/dev/null"
from_report = "awk '/^ Modal Results, Six Significant Digits/ { six = 1 } six && /^ omega[12] = / { w[++n] = $3; f[n] = $7 }" \
            . " six && /^ Normalized Eigenvectors/ { getline a; getline b; split(a, r1, \" \"); split(b, r2, \" \") }" \
            . " END { for (i = 1; i <= 2; i++) print r1[i], r2[i], f[i], (w[i] + 0 == 0 ? 0 : 1 / f[i]) }' '" . dir . "/pelmar.out' 2>/dev/null"
modes = system(from_json)
if (strlen(modes) == 0) modes = system(from_report)
if (words(modes) < 8) {
    print "plot_modes.gp: no modes in " . dir . "/pelmar.json or " . dir . "/pelmar.out"
    exit
}

if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size 900,600 font "sans,10"
} else {
    set terminal png size 900,600
}
set output out
set multiplot layout 1,2 title "Mode shapes (each scaled to 1 at its largest component)"
set xrange [-1.3:1.3]
set yrange [-0.1:2.3]
set ytics ("ground" 0, "mass 1" 1, "mass 2" 2)
set xzeroaxis
set grid xtics
set xlabel "modal displacement"
unset key
do for [r = 1:2] {
    p1 = real(word(modes, 4 * r - 3)); p2 = real(word(modes, 4 * r - 2))
    f = real(word(modes, 4 * r - 1)); T = real(word(modes, 4 * r))
    big = abs(p1) > abs(p2) ? abs(p1) : abs(p2)
    s = big > 0 ? 1 / big : 1
    if (T > 0) { set title sprintf("Mode %d: f = %.6g Hz, T = %.6g sec", r, f, T) } \
    else { set title sprintf("Mode %d: rigid-body motion (f = 0, no period)", r) }
    # The undeformed structure (dashed), then the mode: ground, mass 1, mass 2.
    plot '+' using (0):($0):(0):(2) every ::0::0 with vectors nohead dt 2 lc "gray", \
         '+' using (0):(0):(p1 * s):(1) every ::0::0 with vectors nohead lw 2 lc "blue", \
         '+' using (p1 * s):(1):(p2 * s - p1 * s):(1) every ::0::0 with vectors nohead lw 2 lc "blue", \
         '+' using (p1 * s):(1) every ::0::0 with points pt 7 ps 2.5 lc "red", \
         '+' using (p2 * s):(2) every ::0::0 with points pt 7 ps 2.5 lc "red"
}
unset multiplot
set output
