// The launcher's serving mode, for a box kept across a solution's runs
// (judge/sandbox/box_service.cc says how each run is made afresh):
//
//   judge-launch --serve FILTER_FD --fresh FOLDER [--fresh FOLDER...]
//                [--own COPY PLACE...] PROGRAM [ARG...]
//
// FILTER_FD holds the system-call filter (a struct sock_filter array);
// each FOLDER is a writable folder of the box, the first the working
// folder, that every run gets empty again with what the box put in it,
// and each COPY (a file of the box's, outside them) bound read-only at its
// PLACE in them.
// The orders and the messages are judge/run/launch_protocol.h's.
#ifndef JUDGE_BOX_SERVICE_H
#define JUDGE_BOX_SERVICE_H

// Serves runs until judge closes its socket; returns the launcher's exit
// status.
int serve(int argc, char** argv);

#endif
