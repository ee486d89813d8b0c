// SERIAL_: the fast serial transfer service. One thread moves bytes between
// the serial analyser channels' transfer buffers (instruments/serial/
// com_line.h) and a local stream socket whose path the setting KV7SERIAL
// names (none by default: then nothing is received, and what is handed over
// for sending stays busy). The records on the socket are those of
// instruments/serial/com_wire.h.
//
// The thread meets the GUI thread only in the buffers' atomics: it fills
// the current receive half and publishes its count (release) once the
// module has taken the previous one (count 0, acquire); it sends a
// transmit half whose state word is 0 (acquire), makes it current while it
// sends and sets the word back to -1 (release) afterwards.
#pragma once

#include <string>

// Starts the thread, which connects to the socket at path once a channel
// has transfer buffers (retrying while the socket is absent) and stays
// connected; false when one runs already or the path does not fit.
bool SERIAL_StartService(const std::string &path);
// Stops and joins the thread (nothing when none runs).
void SERIAL_StopService();
// Starts the service when KV7SERIAL names a socket.
void SERIAL_StartFromEnvironment();
// Whether the thread is connected to its socket (tests).
bool SERIAL_Connected();
