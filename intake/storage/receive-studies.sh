#!/bin/sh
# Receives studies on a DICOM gate of the storage control, through the generic
# control host, and prints one "event GetFile ..." line per stored object.
#
#   intake/storage/receive-studies.sh PORT [TITLE] [FOLDER] [MINUTES]
#
# PORT: TCP port of the gate; TITLE: its AE title (default STORE; "" accepts any
# called title); FOLDER: where images ("images/") and records ("temp/") go
# (default ./received); MINUTES: how long to run (default 60).
# CONTROL_HOST may name the ControlHost executable (default: build/bin/ControlHost).
set -eu
port=${1:?usage: receive-studies.sh PORT [TITLE] [FOLDER] [MINUTES]}
title=${2-STORE}
folder=$(realpath -m "${3:-received}")
minutes=${4:-60}
host=${CONTROL_HOST:-$(dirname "$0")/../../build/bin/ControlHost}
mkdir -p "$folder"
{
    printf 'temppath = "%s/temp/"\n' "$folder"
    printf 'imagepath = "%s/images/"\n' "$folder"
    printf 'CreateGate "%s" 127.0.0.1 %s 1 0\n' "$title" "$port"
    # One GetFile a second hands over what arrived (several per second when busy).
    i=0
    while [ "$i" -lt $((minutes * 60)) ]; do
        printf 'GetFile\nGetFile\nGetFile\nwait 1000\n'
        i=$((i + 1))
    done
    printf 'CloasGate "%s"\nquit\n' "$title"
} | QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$host" KELVANE.KelvaneCtrl.1 - | grep --line-buffered -v '^result GetFile = False$'
