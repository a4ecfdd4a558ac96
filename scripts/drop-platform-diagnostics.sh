#!/bin/sh
# Copies standard input to standard output without the lines that ALSA and Wine write
# about themselves, so that what our scripts show of a Windows program under Wine is the
# program's own output:
#   ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default     (ALSA's library)
#   0024:fixme:ole:CoInitializeSecurity ...                             (Wine's debug channels)
#   wine: ..., wineserver: ...                                          (Wine's loader and server)
# WINEDEBUG=-all and an ALSA configuration of our own silence most of them; this catches
# the rest, which neither switch covers.
grep -v -E '^(ALSA lib |[0-9a-f]{4}:(fixme|err|warn|trace):|wine: |wineserver: )' || true
