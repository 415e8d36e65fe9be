// The command line: the clock's corner and the running line's row.
#pragma once

// Sets clockX, clockY and lineRow from the two arguments and returns; on a bad command line it
// writes the usage screen or an error text at the console's cursor and ends the process with 0.
void ParseCommandLine();
