#!/bin/sh
# Writes the manual page varnel(1), gzipped, from the tool's own help texts, so that the page
# says what the program says and never drifts from it.
#   make_manpage.sh VARNEL_BINARY VERSION OUT.gz
set -eu
tool=$1 version=$2 out=$3

# Help text as troff: backslashes escaped, and no line taken for a request.
as_troff() { sed -e 's/\\/\\e/g' -e 's/^\([.'"'"']\)/\\\&\1/'; }

{
  printf '.TH VARNEL 1 "" "varnel %s" "User Commands"\n' "$version"
  printf '.SH NAME\nvarnel \\- tones, sweeps and the calibration of the Varnel RF signal source\n'
  printf '.SH SYNOPSIS\n.B varnel\n.I command\n.RI [ arguments ]\n.br\n.B varnel\n.I command\n.B \\-\\-help\n.br\n.B varnel \\-\\-version\n'
  printf '.SH DESCRIPTION\n.nf\n'
  "$tool" --help | as_troff
  printf '.fi\n.SH COMMANDS\n'
  "$tool" --help | sed -n 's/^  \([a-z][a-z]*\( [a-z][a-z]*\)\{0,1\}\)  .*/\1/p' | while read -r command; do
    printf '.SS %s\n.nf\n' "$command"
    # shellcheck disable=SC2086 # a command may be two words
    "$tool" $command --help | as_troff
    printf '.fi\n'
  done
  printf '.SH EXIT STATUS\n0 done, 1 failure (the message says what failed and why), 2 wrong command line (nothing sent).\n'
  printf '.SH ENVIRONMENT\n.TP\n.B VARNEL_D2XX\nthe USB driver library to bind; unset, the libftdi1 backend installed with the library.\n'
  printf '.TP\n.B VARNEL_SIM_LOG, VARNEL_SIM_CALIBRATION, VARNEL_SIM_FAULT, VARNEL_SIM_SERIAL\nsettings of the virtual instrument (VARNEL_D2XX naming libvarnel_sim.so).\n'
  printf '.SH FILES\n.TP\n.I /etc/varnel/serve.conf\n'
  printf 'which instrument varnel serve \\-\\-config serves on which port; the unit varnel\\-serve reads it at each start. One line per instrument: SERIAL, then PORT (on 127.0.0.1) or HOST:PORT, then any options of varnel serve but \\-\\-listen, which replace those of the command line. The line whose serial is * serves every instrument no line names, on PORT, PORT+1, ... in order of serial number; with lines and none such, an instrument no line names is not served. As installed the file has no line: every instrument is served, from 127.0.0.1:5025 up. A word that starts with # begins a comment.\n'
  printf '.TP\n.I /etc/default/varnel\\-serve\nthe options of the unit varnel\\-serve (VARNEL_SERVE_OPTIONS), the defaults for every instrument it serves.\n'
  printf '.TP\n.I $XDG_STATE_HOME/varnel/saved\\-states\\-SERIAL.txt\nthe states varnel serve keeps with *SAV n and sets again with *RCL n, per instrument serial number (saved\\-states.txt when it has none); XDG_STATE_HOME is ~/.local/state when it is not set, and /var/lib for the unit varnel\\-serve.\n'
  printf '.SH SEE ALSO\n.BR Quorvel (1)\n'
} | gzip -9n > "$out"
