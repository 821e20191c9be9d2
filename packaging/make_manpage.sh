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
  printf 'what varnel serve \\-\\-instance SERIAL serves, for the unit varnel\\-serve@SERIAL that udev starts when the instrument with that serial number is plugged in (and stops when it goes). One line per instrument: SERIAL, then PORT (on 127.0.0.1) or HOST:PORT, then any options of varnel serve but \\-\\-listen. A serial no line names is served as the line whose serial is * says, or not at all when there is none; as installed the file has no line. A word that starts with # begins a comment.\n'
  printf '.TP\n.I /etc/default/varnel\\-serve\nthe options of the unit varnel\\-serve (VARNEL_SERVE_OPTIONS).\n'
  printf '.TP\n.I $XDG_STATE_HOME/varnel/saved\\-states\\-SERIAL.txt\nthe states varnel serve keeps with *SAV n and sets again with *RCL n, per instrument serial number (saved\\-states.txt when it has none); XDG_STATE_HOME is ~/.local/state when it is not set, and /var/lib for the units varnel\\-serve and varnel\\-serve@SERIAL.\n'
  printf '.SH SEE ALSO\n.BR Quorvel (1)\n'
} | gzip -9n > "$out"
