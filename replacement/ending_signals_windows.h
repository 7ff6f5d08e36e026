// What the Windows run adds to ending_signals.h: the new file's placing,
// which a console event waits out, so that its handler finds the run on
// one side of the rename or the other and ends it with a status that
// tells what weapon.dat holds.
#pragma once

// From here until release_ending_events, a console event waits: the new
// file's deletion mark is cleared and the file renamed over weapon.dat
// in that time. Not nested.
void hold_ending_events();

// `placed`: weapon.dat holds the new table. From then on a console event
// ends the run with status 0, its work being done; otherwise it ends the
// run as before, with weapon.dat as it was.
void release_ending_events(bool placed);
