# Draws a run's design spectrum, pseudo-acceleration against period, with its two modes marked.
#
# The spectrum is the table the run read (--spectrum), named in the report's "Response Spectrum
# Analysis" section; each mode is a dashed line at its period and a point at the ordinate the run
# took for it (the report's A). The left axis is the table's own unit (--ground-units), the right
# one the run's (m/sec^2 or in/sec^2), in which the report gives A. The table is looked for under
# its name as typed (from where the run was started), else beside the run; `spectrum` names it
# when it has moved:
#   gnuplot -e "dir='run'" tools/plot_spectrum.gp               -> run/spectrum.png
#   gnuplot -e "dir='run'; out='s.png'; spectrum='examples/design_spectrum.txt'" tools/plot_spectrum.gp

if (!exists("dir")) dir = "."
if (!exists("out")) out = dir . "/spectrum.png"
report = dir . "/pelmar.out"

# The section's lines: " Spectrum = FILE, N points from T0 to T1 sec, pseudo-acceleration in UNIT",
# " 1 UNIT = F RUNUNIT; A is linear ...", then the table of modes (Mode, T (sec), A, ...), A in
# the run's unit. One line: the table's unit, F, the run's unit, T1, A1, T2, A2.
facts = system("awk '/^ Response Spectrum Analysis *$/ { on = 1; next } !on { next }" \
             . " /^ Spectrum = / { u = $NF } /^ 1 .* = .*; A is linear/ { f = $4; ru = $5; sub(/;$/, \"\", ru) }" \
             . " ($1 == 1 || $1 == 2) && NF == 8 && !(($1) in T) { T[$1] = $2; A[$1] = $3 }" \
             . " END { if (2 in T) print u, f, ru, T[1], A[1], T[2], A[2] }' '" . report . "' 2>/dev/null")
if (words(facts) < 7) {
    print "plot_spectrum.gp: no Response Spectrum Analysis in " . report
    exit
}
unit = word(facts, 1); factor = real(word(facts, 2)); run_unit = word(facts, 3)
T1 = real(word(facts, 4)); A1 = real(word(facts, 5)) / factor
T2 = real(word(facts, 6)); A2 = real(word(facts, 7)) / factor
name = exists("spectrum") ? spectrum \
     : system("awk '/^ Spectrum = / { s = $0; sub(/^ Spectrum = /, \"\", s);" \
            . " sub(/, [0-9]+ points from .*$/, \"\", s); print s; exit }' '" . report . "' 2>/dev/null")

# The table as the run read it: period and pseudo-acceleration a line, # starting a comment,
# blanks or commas between the numbers.
table = system("mktemp")
system("f=$(cat <<'END_OF_NAME'\n" . name . "\nEND_OF_NAME\n); case $f in /*) ;; *) [ -f \"$f\" ] || f='" . dir . "'/$f ;; esac;" \
     . " awk '{ sub(/\\r$/, \"\"); sub(/#.*/, \"\"); gsub(/,/, \" \"); $0 = $0 } NF >= 2 { print $1, $2 }'" \
     . " \"$f\" > '" . table . "' 2>/dev/null")
if (system("[ -s '" . table . "' ] && echo 1") ne "1") {
    print "plot_spectrum.gp: the spectrum " . name . " named in " . report \
        . " cannot be read; give its place with spectrum='FILE'"
    system("rm -f '" . table . "'")
    exit
}
stats table using 1:2 name "S" nooutput
points = S_records

if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size 900,600 font "sans,10"
} else {
    set terminal png size 900,600
}
set output out

set title "Design spectrum " . name . " and the two modes\n" \
        . sprintf("mode 1: T = %.6g sec, A = %.6g %s;   mode 2: T = %.6g sec, A = %.6g %s", T1, A1, unit, T2, A2, unit) \
    noenhanced
set xlabel "period T (sec)"
set ylabel "pseudo-acceleration A (" . unit . ")"
# The run's unit on the right: the report's A reads off it directly.
set y2label "pseudo-acceleration A (" . run_unit . ")"
set ytics nomirror
set y2tics
set xrange [0:S_max_x]
top = 1.12 * (S_max_y > A1 ? (S_max_y > A2 ? S_max_y : A2) : (A1 > A2 ? A1 : A2))
set yrange [0:top]
set y2range [0:top * factor]
set grid
set key top right
# Each mode's period, dashed from the axis to the top.
set arrow 1 from T1, graph 0 to T1, graph 1 nohead dt 2 lc "gray40"
set arrow 2 from T2, graph 0 to T2, graph 1 nohead dt 2 lc "gray40"
set label 1 sprintf(" mode 1 (%.3g sec)", T1) at T1, A1 left offset 0.5, 1
set label 2 sprintf(" mode 2 (%.3g sec)", T2) at T2, A2 left offset 0.5, 1
plot table using 1:2 with linespoints lw 1.5 pt 7 ps 0.6 lc "blue" title "spectrum (linear between its points)", \
     '+' using (T1):(A1) every ::0::0 with points pt 7 ps 2 lc "red" title "the modes' ordinates", \
     '+' using (T2):(A2) every ::0::0 with points pt 7 ps 2 lc "red" notitle
set output
system("rm -f '" . table . "'")
