#pragma once
// A pseudo-terminal pair for the serial port's tests: the port opens the
// slave, the test writes as the device through the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class PtyPair {
 public:
  PtyPair() {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
      throw std::runtime_error("no pseudo-terminal");
    FSlave = ptsname(FMaster);
  }
  ~PtyPair() { close(FMaster); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  const std::string& Slave() const { return FSlave; }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int FMaster;
  std::string FSlave;
};
