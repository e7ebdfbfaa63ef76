# Draws the displacement, velocity and acceleration histories of both masses into one PNG.
#
# Run from anywhere; `dir` is the folder of the run, `out` the picture, `from` and `to` a time
# window in seconds. The unit system and the model for the title come from the run's report,
# pelmar.out (and pelmar.json, if the run wrote one); `metric` = 1 or 0 still forces metric or
# English labels (for a report written before it named its units):
#   gnuplot -e "dir='run'" tools/plot_histories.gp              -> run/histories.png
#   gnuplot -e "dir='run'; from=0.1; to=2" tools/plot_histories.gp
#   gnuplot -e "dir='run'; out='a.png'; metric=1" tools/plot_histories.gp
# A run shaken by a ground acceleration record gets a fourth panel, the record itself, read from
# the file its report names (as typed, so from where the run was started, or else beside the
# run); `record` names the file when it has moved:
#   gnuplot -e "dir='quake'; record='examples/elcentro-1940-ns.txt'" tools/plot_histories.gp

if (!exists("dir")) dir = "."
if (!exists("out")) out = dir . "/histories.png"
report = dir . "/pelmar.out"

# " Units = metric: kg, ..." or " Units = English: ..." in the report's run summary.
units = system("awk '/^ Units = /{ print $3; exit }' '" . report . "' 2>/dev/null")
if (!exists("metric")) metric = (units eq "metric:") ? 1 : 0

if (metric) {
    du = "m"; vu = "m/sec"; au = "m/sec^2"; mu = "kg"; ku = "N/m"
} else {
    du = "in"; vu = "in/sec"; au = "G"; mu = "lbf sec^2/in"; ku = "lbf/in"
}

# The title names the model: from pelmar.json (a run with --json) each entry of M and K to ten
# significant digits, so that a stiff pair such as K = [500000.5 -499999.5; ...] is not shown
# as the singular matrix its six-digit rounding would be; otherwise as the report echoes it.
# The JSON is read as one text with its blanks and line breaks taken out, so its layout (one
# number a line, or a whole array on one) does not matter; the model is the first "model" object.
json = dir . "/pelmar.json"
from_json = '{ gsub(/[ \t\r]/, ""); s = s $0 }' \
          . ' function list(key, last,  i, t) { i = index(s, "\"" key "\":["); if (i == 0) return "";' \
          . ' t = substr(s, i + length(key) + 4); t = substr(t, 1, index(t, last) - 1); gsub(/[][]/, "", t); return t }' \
          . ' function row(t,  a) { split(t, a, ","); return sprintf("%.10g %.10g; %.10g %.10g", a[1], a[2], a[3], a[4]) }' \
          . ' END { i = index(s, "\"model\":{"); if (i == 0) exit; s = substr(s, i);' \
          . ' m = list("M", "]]"); k = list("K", "]]"); z = list("damping_ratios", "]"); if (m == "" || k == "" || z == "") exit;' \
          . ' split(z, d, ","); printf "M = [%s] %s, K = [%s] %s, damping ratios %.10g and %.10g", row(m), mu, row(k), ku, d[1], d[2] }'
model = system("awk -v mu='" . mu . "' -v ku='" . ku . "' '" . from_json . "' '" . json . "' 2>/dev/null")
if (strlen(model) == 0) model = system("awk -v mu='" . mu . "' -v ku='" . ku . "'" \
             . " '/^ Mass matrix/ { m = 1; next } m > 0 && m < 3 { M[m++] = ($1 + 0) \" \" ($2 + 0); next }" \
             . " /^ Stiffness matrix/ { k = 1; next } k > 0 && k < 3 { K[k++] = ($1 + 0) \" \" ($2 + 0); next }" \
             . " /^ Damping ratio 1 =/ { z1 = $5 + 0 } /^ Damping ratio 2 =/ { z2 = $5 + 0 }" \
             . " END { if (k == 3 && z1 != \"\") printf \"M = [%s; %s] %s, K = [%s; %s] %s, damping ratios %s and %s\"," \
             . " M[1], M[2], mu, K[1], K[2], ku, z1, z2 }' '" . report . "' 2>/dev/null")

# A run under a ground acceleration record has a "Ground Motion" section in its report. Its
# displacement and velocity are then relative to the ground (the deformation of the springs to
# the ground) and its acceleration total (ground plus relative, what an accelerometer on the
# mass records), and its picture says so.
shaken = system("awk '/^ Ground Motion *$/ { print 1; exit }' '" . report . "' 2>/dev/null") eq "1"
ground = ""
if (shaken) {
    # The section's lines: " Record = FILE (two columns: ...)" or "(PEER NGA .AT2, values in g)",
    # " Units = UNIT ..., scale = S", and, when the file's first time is not 0,
    # " The first sample, at T0 sec in the file, is t = 0 here" (its times then start at T0).
    gname = ' /^ Record = / { s = $0; sub(/^ Record = /, "", s);' \
          . ' sub(/ \((two columns: time, acceleration|PEER NGA \.AT2, values in g)\) *$/, "", s); print s; exit }'
    gfacts = ' /^ Record = / { at2 = index($0, "(PEER NGA .AT2, values in g)") > 0 }' \
           . ' /^ Samples = / && / sample step = / { step = $8 } /^ The first sample, at / { t0 = $5 }' \
           . ' /^ Units = / && / scale = / { u = $3; sub(/,$/, "", u); s = $NF }' \
           . ' END { print (at2 ? 1 : 0), t0 + 0, s + 0, step + 0, u }'
    facts = system("awk '" . gfacts . "' '" . report . "' 2>/dev/null")
    gscale = word(facts, 3)
    gunit = word(facts, 5)
    gfile = exists("record") ? record : system("awk '" . gname . "' '" . report . "' 2>/dev/null")
    # The record as the run used it: time from the run's t = 0, acceleration times the scale, in
    # the record's own unit. An .AT2 file holds NPTS values in g after four header lines, several
    # a line, one DT apart (its fourth line: "NPTS= 4000, DT= .0100 SEC" or "4000 .0100 NPTS, DT");
    # a two-column file holds time and acceleration, # starting a comment.
    # The ground is at rest before the first sample and after the last: a file whose first time
    # is a whole number of steps after 0 keeps its times, the ground rising from zero over the
    # step before it; after the last sample it is zero (drawn out to a time past any record).
    convert = ' { sub(/\r$/, "") }' \
            . ' at2 && NR == 4 { i = index($0, "DT="); dt = (i > 0 ? substr($0, i + 3) : $2) + 0; next }' \
            . ' at2 && NR > 4 { gsub(/,/, " "); $0 = $0; for (i = 1; i <= NF; i++) { t = n++ * dt; printf "%.10g %.10g\n", t, $i * scale } next }' \
            . ' !at2 { sub(/#.*/, ""); gsub(/,/, " "); $0 = $0; if (NF < 2) next; t = $1 - t0;' \
            . ' if (n++ == 0 && t > 0) printf "0 0\n%.10g 0\n", t - step; printf "%.10g %.10g\n", t, $2 * scale }' \
            . ' END { if (n > 0) printf "%.10g 0\n1e30 0\n", t }'
    ground = system("mktemp")
    system("f=$(cat <<'END_OF_NAME'\n" . gfile . "\nEND_OF_NAME\n); case $f in /*) ;; *) [ -f \"$f\" ] || f='" . dir . "'/$f ;; esac;" \
         . " awk -v at2=" . word(facts, 1) . " -v t0=" . word(facts, 2) . " -v scale=" . gscale . " -v step=" . word(facts, 4) \
         . " '" . convert . "' \"$f\" > '" . ground . "' 2>/dev/null")
    if (system("[ -s '" . ground . "' ] && echo 1") ne "1") {
        print "plot_histories.gp: the record " . gfile . " named in " . report \
            . " cannot be read; give its place with record='FILE'"
        system("rm -f '" . ground . "'")
        ground = ""
    }
    gkey = gfile . (gscale eq "1" ? "" : " scaled by " . gscale)
    # The largest value drawn and its time, to set beside the report's peak ground acceleration.
    if (strlen(ground) > 0) {
        stats ground using 1:2 name "G" nooutput
        gpeak = abs(G_min_y) >= abs(G_max_y) ? abs(G_min_y) : abs(G_max_y)
        gpeak_at = abs(G_min_y) >= abs(G_max_y) ? G_pos_min_y : G_pos_max_y
    }
    title = "The two masses shaken by the ground: displacement and velocity relative to the ground, acceleration total"
} else {
    title = "Free vibration of the two masses"
}
if (strlen(model) > 0) title = title . "\n" . model

height = strlen(ground) > 0 ? 1400 : 1100
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size 1000,height font "sans,10"
} else {
    set terminal png size 1000,height
}
set output out

# A long record is thinned before it is drawn: a picture cannot show more than a few thousand
# points across anyway, and gnuplot takes tens of seconds for millions. The lines are taken in
# blocks of k, about 25,000 blocks, and of each block only the lines that hold the smallest and
# the largest value of either mass are kept, in time order, so every peak of the record is still
# drawn at its own time: at most 100,000 points a curve. The three files are thinned at once, by
# one pass of awk each, into a temporary folder. A record of up to 100,000 lines is drawn whole.
# from= and to= draw a time window (seconds): the spike of acceleration at release no longer
# flattens the rest, and the window alone is counted and thinned.
if (!exists("from")) from = -1e308
if (!exists("to")) to = 1e308
window = sprintf("$1 + 0 < %.17g || $1 + 0 > %.17g { next }", from, to)
lines = int(system("awk '" . window . " { n++ } END { print n + 0 }' '" . dir . "/disp.out' 2>/dev/null") + 0)
k = lines > 100000 ? int(ceil(lines / 25000.0)) : 1
thin = "function flush(  i, j, n, t, o) { n = 0;" \
     . " for (i = 0; i < 4; i++) { for (j = 0; j < n && o[j] != at[i]; j++); if (j == n) o[n++] = at[i] }" \
     . " for (i = 1; i < n; i++) for (j = i; j > 0 && o[j] < o[j-1]; j--) { t = o[j]; o[j] = o[j-1]; o[j-1] = t }" \
     . " for (i = 0; i < n; i++) print keep[o[i]] }" \
     . " { x = $2 + 0; y = $3 + 0;" \
     . " if (r == 0) { lo2 = hi2 = x; lo3 = hi3 = y; at[0] = at[1] = at[2] = at[3] = 0; keep[0] = $0 }" \
     . " else { if (x < lo2) { lo2 = x; at[0] = r; keep[r] = $0 } else if (x > hi2) { hi2 = x; at[1] = r; keep[r] = $0 }" \
     . " if (y < lo3) { lo3 = y; at[2] = r; keep[r] = $0 } else if (y > hi3) { hi3 = y; at[3] = r; keep[r] = $0 } }" \
     . " if (++r == k) { flush(); r = 0; delete keep } } END { if (r > 0) flush() }"
data = dir
windowed = from > -1e308 || to < 1e308
if (k > 1 || windowed) {
    data = system("mktemp -d")
    system(sprintf("for f in disp velox accel; do awk -v k=%d '%s %s' '%s/'$f.out > '%s/'$f.out & done; wait", \
                   k, window, thin, dir, data))
}
if (windowed) title = title . "\nfrom " . (from > -1e308 ? sprintf("%g sec", from) : "the start") \
                    . " to " . (to < 1e308 ? sprintf("%g sec", to) : "the end")
if (k > 1) {
    title = title . sprintf("\n%d steps, drawn in blocks of %d steps: the lines with the smallest and largest values", \
                            lines, k)
}

set datafile separator whitespace
set grid
set autoscale xfix
set key top right
set xlabel "time (sec)"
set multiplot layout (strlen(ground) > 0 ? 4 : 3),1 title title

# The shaken run's panels share one time axis: the record may end before the response does.
if (shaken) {
    stats data . "/disp.out" using 1 nooutput
    set xrange [STATS_min:STATS_max]
    set lmargin 12
}
if (strlen(ground) > 0) {
    set ylabel "ground acceleration (" . gunit . ")"
    plot ground using 1:2 with lines lw 1.5 lc "black" title gkey noenhanced
}

rel = shaken ? " relative to the ground" : ""
dlabel = "displacement" . rel . " (" . du . ")"
vlabel = "velocity" . rel . " (" . vu . ")"
alabel = (shaken ? "total acceleration (" : "acceleration (") . au . ")"
set ylabel dlabel
plot data . "/disp.out" using 1:2 with lines lw 1.5 title "mass 1", \
     ""                 using 1:3 with lines lw 1.5 title "mass 2"

set ylabel vlabel
plot data . "/velox.out" using 1:2 with lines lw 1.5 title "mass 1", \
     ""                  using 1:3 with lines lw 1.5 title "mass 2"

set ylabel alabel
plot data . "/accel.out" using 1:2 with lines lw 1.5 title "mass 1", \
     ""                  using 1:3 with lines lw 1.5 title "mass 2"

unset multiplot
set output
if (k > 1 || windowed) system("rm -rf '" . data . "'")
if (strlen(ground) > 0) system("rm -f '" . ground . "'")
