// The main of every unit-test program: GoogleMock's, with fast-trace files
// kept in memory. A test process that opens the core's or the event
// monitor's trace would otherwise leave a file of its own in the working
// directory; a test that reads a file on disk turns the memory backend off
// for itself.
#include <gmock/gmock.h>

#include "Rapilog/Rapilog.h"

int main(int argc, char** argv) {
  Rapilog::memoryBackendIs(true);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
