// COM_: general commands.
#pragma once

// Leaves the program with the exit code unless a device module objects;
// returns the objection.
int COM_AbortProgram(int exitCode);
