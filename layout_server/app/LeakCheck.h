#pragma once
// The sanitizer build's leak check, run at the end of main rather than at exit and outside the
// end's grace: on a busy machine it takes seconds, which are the build's and not the program's.
// Objects of the statics are still reachable then, so what it reports is what exit would.
// Nothing in a build without the leak checker.
void checkLeaksOutsideTheGrace();
