#ifndef UT_CLOSE_INTERPOSER_H
#define UT_CLOSE_INTERPOSER_H

// Replaces close() in the test program that links it. Disarmed, close
// passes through. Armed, the first call releases the descriptor as Linux
// does, runs the hook (which may take the freed number, as another thread
// would) and then answers -1 with EINTR; later calls close for real.
void close_interposer_arm(void (*after_release)(int fd));
void close_interposer_disarm();
// Calls of close since the last arm.
int close_interposer_calls();

#endif
