# The tick periods of make bench as a picture: for the program and the two
# bare Qt timers (the kernel's default timer slack, and the program's 1 ns),
# the share of sampling tick periods in each 10 µs bin, visible under Xvfb
# and offscreen. Log scale, so that the tail shows; the last bin holds every
# period of 2.5 ms or more.
#   gnuplot -e "visible='V.dat'; offscreen='O.dat'; out='P.png'" bench/histogram.gp
set terminal pngcairo size 1000,760 font "DejaVu Sans,10"
set output out
set multiplot layout 2,1
set logscale y
set yrange [0.01:100]
set xrange [0.99:2.53]
set xtics 0.1
set mxtics 2
set grid xtics ytics
set ylabel "% of tick periods per 10 µs"
set xlabel "tick period, ms (requested 1 ms; the last bin: 2.5 ms and more)"
set key top right
set title "Window visible under Xvfb, sampling"
plot visible using 1:2 with histeps lw 2 lc rgb "#c00000" title "Dalvo", \
     ''      using 1:3 with histeps lw 1 lc rgb "#808080" title "bare Qt timer, default slack", \
     ''      using 1:4 with histeps lw 1 lc rgb "#0050c0" title "bare Qt timer, slack 1 ns"
set title "Offscreen, sampling"
plot offscreen using 1:2 with histeps lw 2 lc rgb "#c00000" title "Dalvo", \
     ''        using 1:3 with histeps lw 1 lc rgb "#808080" title "bare Qt timer, default slack", \
     ''        using 1:4 with histeps lw 1 lc rgb "#0050c0" title "bare Qt timer, slack 1 ns"
unset multiplot
