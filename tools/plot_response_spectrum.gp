# Draws a record's response spectrum (a spectrum run's spectrum.out) into one PNG: three panels,
# the peak relative displacement D, the pseudo-velocity V = w D and the pseudo-acceleration
# A = w^2 D against the period on a log scale, one curve per damping ratio. The units and the
# record come from the table's header lines; a period of 0 has no place on a log scale and is left out.
#   gnuplot -e "dir='run'" tools/plot_response_spectrum.gp                 -> run/response_spectrum.png
#   gnuplot -e "dir='run'; out='s.png'" tools/plot_response_spectrum.gp

if (!exists("dir")) dir = "."
if (!exists("out")) out = dir . "/response_spectrum.png"
table = dir . "/spectrum.out"

dampings = system("sed -n 's/^# dampings: //p' '" . table . "' 2>/dev/null")
if (words(dampings) < 1) {
    print "plot_response_spectrum.gp: no '# dampings:' line in " . table
    exit
}
record = system("sed -n '1s/^# response spectrum of //p' '" . table . "' 2>/dev/null")
length_unit = system("sed -n '2s/^# D in \\([^,]*\\),.*/\\1/p' '" . table . "'")
velocity_unit = system("sed -n '2s/.*V and the peak velocity in \\([^,]*\\),.*/\\1/p' '" . table . "'")
accel_unit = system("sed -n '2s/.*total acceleration in \\([^ ]*\\).*/\\1/p' '" . table . "'")

if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size 1200,450 font "sans,10"
} else {
    set terminal png size 1200,450
}
set output out
set multiplot layout 1,3 title "Response spectrum of " . record
set logscale x
set xlabel "period (sec)"
set grid xtics ytics mxtics
set key top left
set format x "%g"

# Column of damping ratio i's quantity k (1 D, 2 V, 3 A): the period, then five per ratio.
col(i, k) = 1 + 5 * (i - 1) + k

set ylabel "D (" . length_unit . ")"
set title "Peak relative displacement D"
plot for [i = 1:words(dampings)] table using 1:(column(col(i, 1))) \
    with lines lw 2 title sprintf("zeta = %s", word(dampings, i))
set ylabel "V (" . velocity_unit . ")"
set title "Pseudo-velocity V = w D"
set key top right
plot for [i = 1:words(dampings)] table using 1:(column(col(i, 2))) with lines lw 2 title sprintf("zeta = %s", word(dampings, i))
set ylabel "A (" . accel_unit . ")"
set title "Pseudo-acceleration A = w^2 D"
plot for [i = 1:words(dampings)] table using 1:(column(col(i, 3))) with lines lw 2 title sprintf("zeta = %s", word(dampings, i))
unset multiplot
