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
  printf '.TP\n.B VARNEL_SIM_LOG, VARNEL_SIM_CALIBRATION, VARNEL_SIM_FAULT\nsettings of the virtual instrument (VARNEL_D2XX naming libvarnel_sim.so).\n'
  printf '.SH SEE ALSO\n.BR Quorvel (1)\n'
} | gzip -9n > "$out"
